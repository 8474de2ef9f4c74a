#include "mn_Context.h"

#include "mn_IniFile.h"
#include "mn_MessageDlg.h"
#include "mn_Sound.h"
#include "mn_Translator.h"

#include <QElapsedTimer>

namespace kx {
namespace {

TKxContext* g_current = nullptr;

} // namespace

TKxContext::TKxContext()
    : m_defaultPrompter(std::make_unique<THeadlessPrompter>()),
      m_defaultSound(std::make_unique<TSilentPlayer>()),
      m_translator(std::make_unique<Translator>()) {
    MonotonicMs = [timer = std::make_shared<QElapsedTimer>()] {
        if (!timer->isValid()) timer->start();
        return timer->elapsed();
    };
    m_prompter = m_defaultPrompter.get();
    m_sound = m_defaultSound.get();
}

TKxContext::~TKxContext() {
    // Settings files flush on destruction and may log; do it while the
    // rest of the context is still whole.
    Ini.reset();
    Sym.reset();
}

void TKxContext::SetPrompter(IPrompter* p) {
    m_prompter = p ? p : m_defaultPrompter.get();
}

void TKxContext::SetSound(ISoundPlayer* s) {
    m_sound = s ? s : m_defaultSound.get();
}

TKxContext& Kx() {
    if (!g_current) {
        static TKxContext* process = new TKxContext(); // lives to the end of the process
        g_current = process;
    }
    return *g_current;
}

KxContextScope::KxContextScope(TKxContext& ctx) : m_previous(&Kx()) {
    g_current = &ctx;
}

KxContextScope::~KxContextScope() {
    g_current = m_previous;
}

QString T(const QString& russian) {
    TKxContext& c = Kx();
    return c.Tr().Tr(russian, c.Language);
}

} // namespace kx
