/*
 * Builds and runs the program settings dialog as a three-page tab widget whose controls mirror the
 * fields of the shared Kx() context and a few values kept only in the ini file. The constructor
 * runs Build, then Retranslate, then Fill: Build creates empty widgets, Retranslate adds captions
 * and the weekday items, and Fill loads the current values. Nothing reaches the context or the ini
 * until Apply runs. Apply copies every control into the context, writes each value to the ini, and
 * then calls the optional hooks so the rest of the program reacts. At most one dialog is tracked
 * through g_instance, which ShowConfigDialog uses to reuse an open dialog instead of creating a
 * second one.
 */
#include "mn_Config.h"

#include "mn_Autostart.h"
#include "mn_Context.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "mn_Translator.h"
#include "ws_FileUtils.h"
#include "ws_Time.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>
#include <stdexcept>

namespace kx {

namespace {

// Ini section that holds nearly every setting this dialog writes; only WsAutoSave lives under
// "Charts" and the tray icon path under "frmMain".
const QString kMain = QStringLiteral("Main");
// Set by the first constructed dialog only; QPointer drops to null by itself when that dialog is
// destroyed, so Instance() never returns a dangling pointer.
QPointer<TfrmConfig> g_instance;

QString What(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Converts a time of day to a fraction of a day (86,400,000 ms); for example 09:30 is 34,200,000
// ms, which gives 0.3958…, the form that WriteTime stores.
double TimeToDays(const QTime& t) {
    return t.msecsSinceStartOfDay() / 86400000.0;
}
// Inverse of TimeToDays that keeps only the fractional part, so whole days are dropped: 1.75 gives
// 0.75, which is 64,800,000 ms, or 18:00, and -0.25 also gives 0.75 because floor(-0.25) is -1.
QTime DaysToTime(double days) {
    double frac = days - std::floor(days);
    qint64 ms = qRound64(frac * 86400000.0);
    if (ms < 0) ms = 0;
    // A fraction just under 1.0 can round up to a full 86,400,000 ms, which QTime cannot hold, so
    // it is pinned to 23:59:59.999.
    if (ms >= 86400000) ms = 86399999;
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

// The default picture of the tray icon button: a small stylised wing.
QPixmap PaintTrayButton(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(18, 120, 132));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), 4, 4);
    QPainterPath wing;
    const double s = size;
    wing.moveTo(s * 0.15, s * 0.75);
    wing.cubicTo(s * 0.4, s * 0.45, s * 0.6, s * 0.8, s * 0.85, s * 0.2);
    wing.cubicTo(s * 0.65, s * 0.6, s * 0.4, s * 0.4, s * 0.15, s * 0.75);
    p.fillPath(wing, Qt::white);
    return pm;
}

// Each check box gets an object name equal to its member name, so it can be found with findChild
// by that name.
QCheckBox* Check(QWidget* parent, const char* name) {
    auto* c = new QCheckBox(parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

} // namespace

// Returns the context's single hook set by reference, so assignments made by the main window are
// what Apply and the icon button later see.
TKxConfigHooks& ConfigHooks() {
    return Kx().Hooks<TKxConfigHooks>();
}

// Integer division truncates, so 10,485,760 bytes becomes 10240 KB and 1500 bytes becomes 1.
int LogSizeToSpin(qint64 bytes) {
    return int(bytes / 1024);
}

qint64 LogSizeFromSpin(int kilobytes) {
    const qint64 bytes = qint64(kilobytes) * 1024;
    // Accepts only 51,200 to 52,428,800 bytes, which is 50 KB to 50 MB and matches the spin box
    // range of 50 to 51200. Anything else falls back to 10,485,760 bytes (10 MB); for example 40
    // KB gives 40,960 bytes, which is below the minimum and is replaced.
    return (bytes < 51200 || bytes > 52428800) ? 10485760 : bytes;
}

TfrmConfig* TfrmConfig::Instance() {
    return g_instance.data();
}

// The order Build, Retranslate, Fill matters because Fill sets combo indexes, and the weekday
// combos have no items until Retranslate adds them. An exception is logged rather than passed on,
// so the dialog can still be shown partly filled.
TfrmConfig::TfrmConfig(QWidget* parent) : QDialog(parent) {
    if (!g_instance) g_instance = this;
    setObjectName(QStringLiteral("frmConfig"));
    try {
        Build();
        Retranslate();
        Fill();
        // Recaptions the widgets live when the language changes; values typed by the user are kept
        // because Retranslate does not touch them.
        connect(&Kx().Tr(), &Translator::languageChanged, this, [this] { Retranslate(); });
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TfrmConfig.FormCreate: ") + What(e));
    }
}

TfrmConfig::~TfrmConfig() = default;

// Creates every widget with empty text; all captions come from Retranslate. Tabs are added in the
// order 0 general, 1 view, 2 log, which SelectPage and Retranslate rely on by index.
void TfrmConfig::Build() {
    auto* top = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("pcConfig"));
    top->addWidget(m_pages);

    // "Общие"
    auto* general = new QWidget;
    general->setObjectName(QStringLiteral("tsGeneral"));
    auto* gl = new QGridLayout(general);
    m_grpConfirm = new QGroupBox(general);
    {
        auto* l = new QVBoxLayout(m_grpConfirm);
        chClose = Check(m_grpConfirm, "chClose");
        chDelService = Check(m_grpConfirm, "chDelService");
        chDelSynonym = Check(m_grpConfirm, "chDelSynonym");
        chDelSymbol = Check(m_grpConfirm, "chDelSymbol");
        chStopService = Check(m_grpConfirm, "chStopService");
        chStopStream = Check(m_grpConfirm, "chStopStream");
        for (QCheckBox* c :
             {chClose, chDelService, chDelSynonym, chDelSymbol, chStopService, chStopStream})
            l->addWidget(c);
        l->addStretch();
    }
    m_grpStart = new QGroupBox(general);
    {
        auto* l = new QGridLayout(m_grpStart);
        chHide = Check(m_grpStart, "chHide");
        chAutoStart = Check(m_grpStart, "chAutoStart");
        chAni = Check(m_grpStart, "chAni");
        cmdLoadIcon = new QToolButton(m_grpStart);
        cmdLoadIcon->setObjectName(QStringLiteral("cmdLoadIcon"));
        cmdLoadIcon->setIconSize(QSize(32, 32));
        l->addWidget(chHide, 0, 0);
        l->addWidget(chAutoStart, 1, 0);
        l->addWidget(chAni, 2, 0);
        // The icon button spans all three check box rows in column 1.
        l->addWidget(cmdLoadIcon, 0, 1, 3, 1, Qt::AlignCenter);
        connect(cmdLoadIcon, &QToolButton::clicked, this, [this] { cmdLoadIconClick(); });
    }
    m_grpUpdate = new QGroupBox(general);
    {
        auto* l = new QVBoxLayout(m_grpUpdate);
        chAutoCheckUpdates = Check(m_grpUpdate, "chAutoCheckUpdates");
        l->addWidget(chAutoCheckUpdates);
    }
    m_grpWeek = new QGroupBox(general);
    {
        auto* l = new QGridLayout(m_grpWeek);
        chAutoWeek = Check(m_grpWeek, "chAutoWeek");
        m_lbWeekStart = new QLabel(m_grpWeek);
        m_lbWeekEnd = new QLabel(m_grpWeek);
        cbWeekStart = new QComboBox(m_grpWeek);
        cbWeekStart->setObjectName(QStringLiteral("cbWeekStart"));
        cbWeekEnd = new QComboBox(m_grpWeek);
        cbWeekEnd->setObjectName(QStringLiteral("cbWeekEnd"));
        tmWeekStart = new QTimeEdit(m_grpWeek);
        tmWeekStart->setObjectName(QStringLiteral("tmWeekStart"));
        tmWeekEnd = new QTimeEdit(m_grpWeek);
        tmWeekEnd->setObjectName(QStringLiteral("tmWeekEnd"));
        for (QTimeEdit* t : {tmWeekStart, tmWeekEnd})
            t->setDisplayFormat(QStringLiteral("HH:mm"));
        l->addWidget(chAutoWeek, 0, 0, 1, 3);
        l->addWidget(m_lbWeekStart, 1, 0);
        l->addWidget(cbWeekStart, 1, 1);
        l->addWidget(tmWeekStart, 1, 2);
        l->addWidget(m_lbWeekEnd, 2, 0);
        l->addWidget(cbWeekEnd, 2, 1);
        l->addWidget(tmWeekEnd, 2, 2);
        // Toggling automatic week recomputes which week controls may be edited.
        connect(chAutoWeek, &QCheckBox::toggled, this, [this] { SyncEnabled(); });
    }
    m_grpWs = new QGroupBox(general);
    {
        auto* l = new QVBoxLayout(m_grpWs);
        chWsAutoSave = Check(m_grpWs, "chWsAutoSave");
        chAutoDownloadData = Check(m_grpWs, "chAutoDownloadData");
        l->addWidget(chWsAutoSave);
        l->addWidget(chAutoDownloadData);
    }
    gl->addWidget(m_grpConfirm, 0, 0, 2, 1);
    gl->addWidget(m_grpStart, 0, 1);
    gl->addWidget(m_grpUpdate, 1, 1);
    gl->addWidget(m_grpWeek, 2, 0, 1, 2);
    gl->addWidget(m_grpWs, 3, 0, 1, 2);
    m_pages->addTab(general, QString());

    // "Вид"
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("tsView"));
    auto* vl = new QVBoxLayout(view);
    m_grpFont = new QGroupBox(view);
    {
        auto* l = new QGridLayout(m_grpFont);
        m_lbFont = new QLabel(m_grpFont);
        m_lbFontSize = new QLabel(m_grpFont);
        cbFont = new QComboBox(m_grpFont);
        cbFont->setObjectName(QStringLiteral("cbFont"));
        cbFont->setEditable(true);
        // Editable, so the user can type a family that is not in the list; Apply trims the text
        // and ignores it when empty.
        cbFont->addItems(QFontDatabase::families());
        cbFontSize = new QComboBox(m_grpFont);
        cbFontSize->setObjectName(QStringLiteral("cbFontSize"));
        cbFontSize->setEditable(true);
        // The validator limits typed sizes to 1–200, though PreviewFont and Apply still check the
        // parsed value themselves.
        cbFontSize->setValidator(new QIntValidator(1, 200, cbFontSize));
        for (int s : {6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36})
            cbFontSize->addItem(QString::number(s));
        l->addWidget(m_lbFont, 0, 0);
        l->addWidget(cbFont, 0, 1);
        l->addWidget(m_lbFontSize, 1, 0);
        l->addWidget(cbFontSize, 1, 1);
        connect(cbFont, &QComboBox::currentTextChanged, this, [this] { PreviewFont(); });
        connect(cbFontSize, &QComboBox::currentTextChanged, this, [this] { PreviewFont(); });
    }
    m_grpInterface = new QGroupBox(view);
    {
        auto* l = new QVBoxLayout(m_grpInterface);
        chViewData = Check(m_grpInterface, "chViewData");
        chHint = Check(m_grpInterface, "chHint");
        chSound = Check(m_grpInterface, "chSound");
        l->addWidget(chViewData);
        l->addWidget(chHint);
        l->addWidget(chSound);
    }
    vl->addWidget(m_grpFont);
    vl->addWidget(m_grpInterface);
    vl->addStretch();
    m_pages->addTab(view, QString());

    // "Протокол"
    auto* log = new QWidget;
    log->setObjectName(QStringLiteral("tsLog"));
    auto* ll = new QVBoxLayout(log);
    m_grpLog = new QGroupBox(log);
    {
        auto* l = new QGridLayout(m_grpLog);
        chLogSave = Check(m_grpLog, "chLogSave");
        lbLogSize = new QLabel(m_grpLog);
        seLogSize = new QSpinBox(m_grpLog);
        seLogSize->setObjectName(QStringLiteral("seLogSize"));
        // Kilobytes; these bounds match the byte range LogSizeFromSpin accepts, so a value taken
        // from the spin box is never replaced by the default.
        seLogSize->setRange(50, 51200);
        lbKb = new QLabel(m_grpLog);
        l->addWidget(chLogSave, 0, 0, 1, 3);
        l->addWidget(lbLogSize, 1, 0);
        l->addWidget(seLogSize, 1, 1);
        l->addWidget(lbKb, 1, 2);
        connect(chLogSave, &QCheckBox::toggled, this, [this] { SyncEnabled(); });
    }
    m_grpLogMode = new QGroupBox(log);
    {
        auto* l = new QVBoxLayout(m_grpLogMode);
        auto* group = new QButtonGroup(m_grpLogMode);
        for (int i = 0; i < 3; ++i) {
            rbLogMode[i] = new QRadioButton(m_grpLogMode);
            rbLogMode[i]->setObjectName(QStringLiteral("rbLogMode%1").arg(i));
            // Button ids 0–2 match the rbLogMode index and the stored LogMode value, and the group
            // keeps the three choices mutually exclusive.
            group->addButton(rbLogMode[i], i);
            l->addWidget(rbLogMode[i]);
        }
        m_lbLogModeNote = new QLabel(m_grpLogMode);
        m_lbLogModeNote->setIndent(20);
        l->addWidget(m_lbLogModeNote);
    }
    ll->addWidget(m_grpLog);
    ll->addWidget(m_grpLogMode);
    ll->addStretch();
    m_pages->addTab(log, QString());

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOk = new QPushButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnApply = new QPushButton(this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    buttons->addWidget(btnOk);
    buttons->addWidget(btnApply);
    top->addLayout(buttons);
    // Apply catches and logs its own errors, so the dialog is accepted even if saving failed.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        Apply();
        accept();
    });
    connect(btnApply, &QPushButton::clicked, this, [this] { Apply(); });
}

// Every visible string passes through T(), and any exception is logged so that a failed
// translation cannot abort construction or a language switch.
void TfrmConfig::Retranslate() {
    try {
        setWindowTitle(T(QStringLiteral("Параметры")));
        m_pages->setTabText(0, T(QStringLiteral("Общие")));
        m_pages->setTabText(1, T(QStringLiteral("Вид")));
        m_pages->setTabText(2, T(QStringLiteral("Протокол")));

        m_grpConfirm->setTitle(T(QStringLiteral("Запрашивать подтверждение перед")));
        chClose->setText(T(QStringLiteral("закрытием программы")));
        chDelService->setText(T(QStringLiteral("удалением сервиса")));
        chDelSynonym->setText(T(QStringLiteral("удалением синонима")));
        chDelSymbol->setText(T(QStringLiteral("удалением символа")));
        chStopService->setText(T(QStringLiteral("остановкой сервиса")));
        chStopStream->setText(T(QStringLiteral("остановкой потока")));
        m_grpStart->setTitle(T(QStringLiteral("Запуск и завершение")));
        chHide->setText(T(QStringLiteral("Прятать программу в tray при сворачивании")));
        chAutoStart->setText(T(QStringLiteral("Запускать при старте Windows")));
        chAni->setText(T(QStringLiteral("Анимированная иконка")));
        m_grpUpdate->setTitle(T(QStringLiteral("Обновление программы")));
        chAutoCheckUpdates->setText(T(QStringLiteral("Проверять наличие новой версии программы")));
        m_grpWeek->setTitle(T(QStringLiteral("Рабочая неделя")));
        chAutoWeek->setText(
            T(QStringLiteral("Автоматически устанавливать параметры рабочей недели:")));
        m_lbWeekStart->setText(T(QStringLiteral("Начало рабочей недели:")));
        m_lbWeekEnd->setText(T(QStringLiteral("Конец рабочей недели:")));
        const QStringList days = {T(QStringLiteral("Понедельник")), T(QStringLiteral("Вторник")),
                                  T(QStringLiteral("Среда")),       T(QStringLiteral("Четверг")),
                                  T(QStringLiteral("Пятница")),     T(QStringLiteral("Суббота")),
                                  T(QStringLiteral("Воскресенье"))};
        // Clearing a combo loses its selection, so the index is saved and restored. On the first
        // call the index is -1, which leaves the combo empty until Fill sets it.
        for (QComboBox* cb : {cbWeekStart, cbWeekEnd}) {
            const int index = cb->currentIndex();
            cb->clear();
            cb->addItems(days);
            cb->setCurrentIndex(index);
        }
        m_grpWs->setTitle(T(QStringLiteral("Рабочая область")));
        // The caption carries its own line break; Qt wants a plain "\n".
        chWsAutoSave->setText(T(QStringLiteral("Автоматически сохранять изменения в файлах "
                                               "рабочих\r\nлистов при выходе из программы"))
                                  .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        chAutoDownloadData->setText(
            T(QStringLiteral("Автоматически загружать данные для графиков")));

        m_grpFont->setTitle(T(QStringLiteral("Шрифт")));
        m_lbFont->setText(T(QStringLiteral("Шрифт подписей и элементов управления:")));
        m_lbFontSize->setText(T(QStringLiteral("Размер шрифта:")));
        m_grpInterface->setTitle(T(QStringLiteral("Интерфейс")));
        chViewData->setText(T(QStringLiteral("Отображать полученные сервисом данные")));
        chHint->setText(T(QStringLiteral("Показывать всплывающие подсказки")));
        chSound->setText(T(QStringLiteral("Звуковое сопровождение событий")));

        m_grpLog->setTitle(T(QStringLiteral("Настройки протоколирования")));
        chLogSave->setText(T(QStringLiteral("Хранить протоколы в файлах")));
        lbLogSize->setText(T(QStringLiteral("Ограничить размер файлов протокола:")));
        lbKb->setText(T(QStringLiteral("Кб")));
        m_grpLogMode->setTitle(T(QStringLiteral("Уровень протоколирования")));
        rbLogMode[0]->setText(T(QStringLiteral("Минимальный уровень протоколирования")));
        rbLogMode[1]->setText(T(QStringLiteral("Средний уровень протоколирования")));
        rbLogMode[2]->setText(T(QStringLiteral("Максимальный уровень протоколирования.")));
        m_lbLogModeNote->setText(
            T(QStringLiteral("Используйте его только для поиска неисправностей.")));

        btnOk->setText(T(QStringLiteral("&Ok")));
        btnApply->setText(T(QStringLiteral("&Применить")));
        // Tooltips are re-applied so they follow the new language, shown or blanked according to
        // the stored ConfHint.
        ApplyHints(Kx().ConfHint);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TfrmConfig.Retranslate: ") + What(e));
    }
}

// When show is false every tooltip is set to an empty string, which removes it; hint texts are
// translated on each call.
void TfrmConfig::ApplyHints(bool show) {
    auto tip = [show](QWidget* w, const QString& text) { w->setToolTip(show ? text : QString()); };
    tip(chClose,
        T(QStringLiteral(
            "Если флажок включен, то перед закрытием программы будет запрошено подтверждение.")));
    tip(chDelService,
        T(QStringLiteral(
            "Если флажок включен, то перед удалением сервиса будет запрошено подтверждение.")));
    tip(chDelSynonym,
        T(QStringLiteral(
            "Если флажок включен, то перед удалением синонима будет запрошено подтверждение.")));
    tip(chDelSymbol,
        T(QStringLiteral(
            "Если флажок включен, то перед удалением символа будет запрошено подтверждение.")));
    tip(chStopService,
        T(QStringLiteral(
            "Если флажок включен, то перед остановкой сервиса будет запрошено подтверждение.")));
    tip(chStopStream,
        T(QStringLiteral(
            "Если флажок включен, то перед остановкой потока будет запрошено подтверждение.")));
    tip(chHide, T(QStringLiteral(
                    "Если флажок включен, то при сворачивании программа будет спрятана в tray.")));
    tip(chAutoStart,
        T(QStringLiteral(
            "Если флажок включен, то программа будет запускаться при входе в систему.")));
    tip(chAni,
        T(QStringLiteral(
            "Если флажок включен, то иконка в tray будет анимироваться при получении котировок.")));
    tip(cmdLoadIcon, T(QStringLiteral("Выбрать файл иконки для tray")));
    tip(chAutoCheckUpdates,
        T(QStringLiteral(
            "Если флажок включен, то программа будет проверять наличие новой версии.")));
    tip(chAutoWeek, T(QStringLiteral("Если флажок включен, то параметры рабочей недели будут "
                                     "вычисляться при каждом запуске программы.")));
    tip(chWsAutoSave, T(QStringLiteral("Если флажок включен, то при выходе из программы изменения "
                                       "в рабочих листах будут сохранены без запроса.")));
    tip(chAutoDownloadData, T(QStringLiteral("Если флажок включен, то недостающие данные для "
                                             "графиков будут загружаться автоматически.")));
    tip(chViewData, T(QStringLiteral("Если флажок включен, то в состоянии сервиса будет "
                                     "отображаться последняя полученная им котировка.")));
    tip(chHint,
        T(QStringLiteral("Если флажок включен, то будут показываться всплывающие подсказки.")));
    tip(chSound, T(QStringLiteral(
                     "Если флажок включен, то события программы будут сопровождаться звуком.")));
    tip(chLogSave,
        T(QStringLiteral("Если флажок включен, то протоколы будут сохраняться в файлах.")));
}

// Loads the controls from the context, except WsAutoSave, which is read straight from the ini and
// is unchecked when no ini is open.
void TfrmConfig::Fill() {
    TKxContext& c = Kx();
    chClose->setChecked(c.ConfClose);
    chDelService->setChecked(c.ConfDelService);
    chDelSynonym->setChecked(c.ConfDelSynonym);
    chDelSymbol->setChecked(c.ConfDelSymbol);
    chStopService->setChecked(c.ConfStopService);
    chStopStream->setChecked(c.ConfStopStream);
    chHide->setChecked(c.ConfHide);
    chAutoStart->setChecked(c.ConfAutoStart);
    chAni->setChecked(c.ConfAni);
    chAutoCheckUpdates->setChecked(c.ConfAutoCheckUpdates);
    chAutoWeek->setChecked(c.ConfAutoWeek);
    chWsAutoSave->setChecked(
        c.Ini && c.Ini->ReadBool(QStringLiteral("Charts"), QStringLiteral("WsAutoSave"), false));
    chAutoDownloadData->setChecked(c.ConfAutoDownloadData);
    chViewData->setChecked(c.ConfViewData);
    chHint->setChecked(c.ConfHint);
    chSound->setChecked(c.ConfSound);
    FillWeek();
    cbFont->setCurrentText(c.MainFont);
    cbFontSize->setCurrentText(QString::number(c.MainFontSize));
    chLogSave->setChecked(c.LogSave);
    seLogSize->setValue(LogSizeToSpin(c.LogSize));
    // A LogMode outside 0–2 leaves no radio button checked; Apply then keeps the old LogMode
    // because it changes it only for a checked button.
    if (c.LogMode >= 0 && c.LogMode <= 2) rbLogMode[c.LogMode]->setChecked(true);
    // Enable states must follow the check boxes just set, because setChecked on a box that was
    // already in that state emits no toggled signal.
    SyncEnabled();
    UpdateIconButton();
    // Always opens on the first page; SelectPage, called afterwards by ShowConfigDialog, can
    // override this.
    m_pages->setCurrentIndex(0);
}

// Without an ini the week stays default-constructed. Day indexes are clamped into the seven
// weekday items, so a stored 9 shows as index 6 and -1 as index 0.
void TfrmConfig::FillWeek() {
    TKxWorkWeek week;
    if (Kx().Ini) week = TKxWorkWeek::Read(*Kx().Ini);
    cbWeekStart->setCurrentIndex(qBound(0, week.startDay, 6));
    cbWeekEnd->setCurrentIndex(qBound(0, week.endDay, 6));
    tmWeekStart->setTime(DaysToTime(week.startTime));
    tmWeekEnd->setTime(DaysToTime(week.endTime));
}

// Week day and time controls are editable only while automatic week setup is off. The log size
// controls are editable only while logs are saved to files.
void TfrmConfig::SyncEnabled() {
    const bool manualWeek = !chAutoWeek->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(cbWeekStart), static_cast<QWidget*>(tmWeekStart),
                       static_cast<QWidget*>(cbWeekEnd), static_cast<QWidget*>(tmWeekEnd)})
        w->setEnabled(manualWeek);
    const bool logs = chLogSave->isChecked();
    lbLogSize->setEnabled(logs);
    seLogSize->setEnabled(logs);
    lbKb->setEnabled(logs);
}

// Changes only this dialog's font as a preview; the main font changes only through Apply and the
// ChangeMainFont hook. An unparsable or non-positive size keeps the family's default point size.
void TfrmConfig::PreviewFont() {
    bool ok = false;
    const int size = cbFontSize->currentText().toInt(&ok);
    QFont f(cbFont->currentText());
    if (ok && size > 0) f.setPointSize(size);
    setFont(f);
}

// Each time the dialog is shown, the font combos are reset to the stored values, so a preview that
// was not applied is discarded.
void TfrmConfig::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    try {
        ApplyHints(Kx().ConfHint);
        cbFont->setCurrentText(Kx().MainFont);
        cbFontSize->setCurrentText(QString::number(Kx().MainFontSize));
        PreviewFont();
        // These three boxes are hidden, but Fill and Apply still read and write their values, so
        // the stored settings persist.
        chDelSynonym->hide();
        chDelSymbol->hide();
        chStopStream->hide();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TfrmConfig.FormShow: ") + What(e));
    }
}

// Checks the tabs in order against the Russian caption, the current caption (case-insensitively)
// or the index as text, so "2" selects the log page. An empty or unmatched name leaves the current
// page unchanged.
void TfrmConfig::SelectPage(const QString& page) {
    if (page.isEmpty()) return;
    static const char* const russian[] = {"Общие", "Вид", "Протокол"};
    for (int i = 0; i < m_pages->count(); ++i) {
        if (page == QString::fromUtf8(russian[i]) ||
            page.compare(m_pages->tabText(i), Qt::CaseInsensitive) == 0 ||
            page == QString::number(i)) {
            m_pages->setCurrentIndex(i);
            return;
        }
    }
}

// Runs in a fixed order: read the controls into the context, write them to the ini, then notify
// through the hooks. Any exception is logged and not rethrown.
void TfrmConfig::Apply() {
    try {
        TKxContext& c = Kx();
        // Checked before the context is touched, so a missing ini leaves every setting unchanged
        // rather than half applied.
        if (!c.Ini) throw std::runtime_error("settings file not open");
        TKXIniFile& ini = *c.Ini;
        // The old values are captured before being overwritten, so the tray and autostart actions
        // run only on a real change.
        const bool oldHide = c.ConfHide;
        const bool oldAutoStart = c.ConfAutoStart;

        c.ConfHide = chHide->isChecked();
        c.ConfAni = chAni->isChecked();
        c.ConfAutoStart = chAutoStart->isChecked();
        c.ConfClose = chClose->isChecked();
        c.ConfDelService = chDelService->isChecked();
        c.ConfDelSynonym = chDelSynonym->isChecked();
        c.ConfDelSymbol = chDelSymbol->isChecked();
        c.ConfStopService = chStopService->isChecked();
        c.ConfStopStream = chStopStream->isChecked();
        c.ConfAutoDownloadData = chAutoDownloadData->isChecked();
        c.ConfAutoCheckUpdates = chAutoCheckUpdates->isChecked();
        c.ConfAutoWeek = chAutoWeek->isChecked();
        c.ConfViewData = chViewData->isChecked();
        c.ConfHint = chHint->isChecked();
        c.ConfSound = chSound->isChecked();
        const QString font = cbFont->currentText().trimmed();
        // A blank font name or an invalid size keeps the previous value, so the ini never receives
        // an empty font or a zero size.
        if (!font.isEmpty()) c.MainFont = font;
        bool sizeOk = false;
        const int fontSize = cbFontSize->currentText().toInt(&sizeOk);
        if (sizeOk && fontSize > 0) c.MainFontSize = fontSize;
        c.LogSave = chLogSave->isChecked();
        c.LogSize = LogSizeFromSpin(seLogSize->value());
        for (int i = 0; i < 3; ++i)
            if (rbLogMode[i]->isChecked()) c.LogMode = i;
        // Week values go only to the ini here, not to the context. When automatic week is on,
        // InitWorkWeek below runs after they are written.
        const int weekStart = cbWeekStart->currentIndex();
        const int weekEnd = cbWeekEnd->currentIndex();
        const double weekStartTime = TimeToDays(tmWeekStart->time());
        const double weekEndTime = TimeToDays(tmWeekEnd->time());

        ini.WriteBool(kMain, QStringLiteral("ConfHide"), c.ConfHide);
        ini.WriteBool(kMain, QStringLiteral("ConfAni"), c.ConfAni);
        ini.WriteBool(kMain, QStringLiteral("ConfAutoStart"), c.ConfAutoStart);
        ini.WriteBool(kMain, QStringLiteral("ConfClose"), c.ConfClose);
        ini.WriteBool(kMain, QStringLiteral("ConfDelService"), c.ConfDelService);
        ini.WriteBool(kMain, QStringLiteral("ConfDelSynonym"), c.ConfDelSynonym);
        ini.WriteBool(kMain, QStringLiteral("ConfDelSymbol"), c.ConfDelSymbol);
        ini.WriteBool(kMain, QStringLiteral("ConfStopService"), c.ConfStopService);
        ini.WriteBool(kMain, QStringLiteral("ConfStopStream"), c.ConfStopStream);
        // WsAutoSave has no context field and is stored directly under "Charts", the same key Fill
        // reads.
        ini.WriteBool(QStringLiteral("Charts"), QStringLiteral("WsAutoSave"),
                      chWsAutoSave->isChecked());
        ini.WriteBool(kMain, QStringLiteral("ConfAutoDownloadData"), c.ConfAutoDownloadData);
        ini.WriteBool(kMain, QStringLiteral("ConfAutoCheckUpdates"), c.ConfAutoCheckUpdates);
        ini.WriteBool(kMain, QStringLiteral("ConfAutoWeek"), c.ConfAutoWeek);
        ini.WriteInteger(kMain, QStringLiteral("WeekStart"), weekStart);
        ini.WriteInteger(kMain, QStringLiteral("WeekEnd"), weekEnd);
        ini.WriteTime(kMain, QStringLiteral("WeekStartTime"), weekStartTime);
        ini.WriteTime(kMain, QStringLiteral("WeekEndTime"), weekEndTime);
        ini.WriteBool(kMain, QStringLiteral("ConfViewData"), c.ConfViewData);
        ini.WriteBool(kMain, QStringLiteral("ConfHint"), c.ConfHint);
        ini.WriteBool(kMain, QStringLiteral("ConfSound"), c.ConfSound);
        ini.WriteString(kMain, QStringLiteral("MainFont"), c.MainFont);
        ini.WriteInteger(kMain, QStringLiteral("MainFontSize"), c.MainFontSize);
        ini.WriteBool(kMain, QStringLiteral("LogSave"), c.LogSave);
        ini.WriteInteger(kMain, QStringLiteral("LogSize"), c.LogSize);
        ini.WriteInteger(kMain, QStringLiteral("LogMode"), c.LogMode);

        const TKxConfigHooks& hooks = ConfigHooks();
        if (c.ConfHide != oldHide && hooks.SetTrayActive) hooks.SetTrayActive(c.ConfHide);
        if (c.ConfAutoStart != oldAutoStart) {
            const QString exe = hooks.ExecutablePath ? hooks.ExecutablePath()
                                                     : QCoreApplication::applicationFilePath();
            QString error;
            // A failure to change the autostart entry is logged only, so the hints, font and week
            // steps still run.
            if (!SetAutostart(c.ConfAutoStart, exe, c.ProgramDir, &error))
                ErrorLog(QStringLiteral("TfrmConfig.Apply: ") + error);
        }
        // Refreshes this dialog's own tooltips to match the new ConfHint before the hook passes it
        // to the rest of the program.
        ApplyHints(c.ConfHint);
        if (hooks.SetHints) hooks.SetHints(c.ConfHint);
        if (hooks.ChangeMainFont) hooks.ChangeMainFont();
        if (c.ConfAutoWeek) {
            InitWorkWeek(ini, false);
            // Reloads the week controls from the ini after InitWorkWeek has run, so they show the
            // stored values rather than the ones just written from the controls.
            FillWeek();
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TfrmConfig.Apply: ") + What(e));
    }
}

// Picks the button picture in priority order: the frame kept from the last LoadIconFile, then the
// first frame of the icon file stored under frmMain/TrayIcon, then the painted default.
void TfrmConfig::UpdateIconButton() {
    QPixmap pm;
    if (!m_iconFrame.isEmpty()) pm.loadFromData(m_iconFrame, "ICO");
    if (pm.isNull() && Kx().Ini) {
        const QString stored =
            Kx().Ini->ReadString(QStringLiteral("frmMain"), QStringLiteral("TrayIcon"), QString());
        const QString path =
            stored.isEmpty() ? QString() : CheckRelativPath_read(stored, QString(), 0);
        if (!path.isEmpty()) {
            const TKxIconImages images = ReadIconFile(path);
            if (images.Ok()) pm.loadFromData(images.frames.first(), "ICO");
        }
    }
    if (pm.isNull()) pm = PaintTrayButton(32);
    cmdLoadIcon->setIcon(QIcon(pm));
}

// Works out a start folder from the stored icon path, asks for a file through the ChooseFile hook
// or a standard open dialog, and hands a non-empty choice to LoadIconFile. Cancelling returns an
// empty string and changes nothing.
void TfrmConfig::cmdLoadIconClick() {
    try {
        TKxContext& c = Kx();
        if (!c.Ini) return;
        const QString stored =
            c.Ini->ReadString(QStringLiteral("frmMain"), QStringLiteral("TrayIcon"), QString());
        QString folder = c.ProgramDir;
        if (!stored.isEmpty()) {
            // A bare file name has no directory, so it gets a "./" prefix; QFileInfo then reports
            // ".", which is turned into an empty string below. For example "icons/a.ico" gives
            // "icons", and "a.ico" gives "".
            const QString dir =
                QFileInfo(stored.contains(QLatin1Char('/')) || stored.contains(QLatin1Char('\\'))
                              ? stored
                              : QStringLiteral("./") + stored)
                    .path();
            folder =
                CheckRelativPath_read(dir == QLatin1String(".") ? QString() : dir, c.ProgramDir, 1);
        }
        const QString title =
            T(QStringLiteral("Открыть")) + QStringLiteral(" (") + folder + QLatin1Char(')');
        const QString filter = T(QStringLiteral("Анимированные курсоры")) +
                               QStringLiteral(" (*.ani);;") + T(QStringLiteral("Иконки")) +
                               QStringLiteral(" (*.ico);;") + T(QStringLiteral("Все")) +
                               QStringLiteral(" (*)");
        const TKxConfigHooks& hooks = ConfigHooks();
        const QString chosen = hooks.ChooseFile
                                   ? hooks.ChooseFile(this, title, folder, filter)
                                   : QFileDialog::getOpenFileName(this, title, folder, filter);
        if (!chosen.isEmpty()) LoadIconFile(chosen);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TfrmConfig.cmdLoadIconClick: ") + What(e));
    }
}

// Validates the file before touching the ini, so a rejected file leaves the stored tray icon as it
// was.
bool TfrmConfig::LoadIconFile(const QString& path) {
    try {
        TKxContext& c = Kx();
        if (!c.Ini) return false;
        const TKxIconImages check = ReadIconFile(path);
        if (!check.Ok()) {
            MessageDlg2(T(QStringLiteral("Не удалось загрузить иконку из файла")) +
                            QStringLiteral(" \"") + path + QStringLiteral("\": ") + check.error,
                        TMsgDlgType::Warning, mbOK);
            return false;
        }
        c.Ini->WriteString(QStringLiteral("frmMain"), QStringLiteral("TrayIcon"),
                           CheckRelativPath_write(path, 0));
        // The icon is loaded back through the ini just written, so the button and the
        // TrayIconLoaded hook see the same result that a later start of the program would read.
        const TKxTrayIconLoad loaded = LoadTrayIcon(*c.Ini, c.ProgramDir);
        // Kept only on success, so UpdateIconButton prefers this frame from now on; on failure it
        // falls back to the stored path or the default picture.
        if (loaded.images.Ok()) m_iconFrame = loaded.images.frames.first();
        UpdateIconButton();
        if (ConfigHooks().TrayIconLoaded) ConfigHooks().TrayIconLoaded(loaded);
        return loaded.images.Ok();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TfrmConfig.cmdLoadIconClick: ") + What(e));
        return false;
    }
}

// Keeps a single dialog open. If one is already open, it is brought to the front with the
// requested page, and Rejected is returned at once without waiting for the user.
int ShowConfigDialog(QWidget* parent, const QString& page) {
    try {
        if (TfrmConfig* open = TfrmConfig::Instance()) {
            open->SelectPage(page);
            open->raise();
            open->activateWindow();
            return QDialog::Rejected;
        }
        // The constructor registers this dialog as Instance() while Instance() is still empty, so
        // a nested call during exec reaches the branch above. QPointer lets the delete below be a
        // no-op if the dialog has already been destroyed.
        QPointer<TfrmConfig> dlg = new TfrmConfig(parent);
        dlg->SelectPage(page);
        const int result = dlg->exec();
        delete dlg.data();
        return result;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("mnuConfig: ") + What(e));
        return QDialog::Rejected;
    }
}

} // namespace kx
