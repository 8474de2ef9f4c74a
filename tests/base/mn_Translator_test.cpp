#include "kx_TestSupport.h"
#include "mn_Translator.h"

#include <gtest/gtest.h>

using namespace kx;

TEST(Translator, DictionaryEscapesAndLanguage) {
    kx::test::KxTestEnv env(false);
    const QString path = env.Path(QStringLiteral("Kestrelix.mld"));
    // Of the seven lines only the four with a tab count: the comment, the blank line and the
    // tab-less line are dropped, while an entry with an empty translation is kept.
    kx::test::WriteAll(path, QStringLiteral("# comment\r\n"
                                            "Да\tYes\r\n"
                                            "Две\\r\\nстроки\tTwo\\nlines\n"
                                            "Обратная \\\\ черта\tBack \\\\ slash\n"
                                            "\n"
                                            "Без перевода\t\n"
                                            "broken line without tab\n")
                                 .toUtf8());
    ASSERT_TRUE(env.ctx.Tr().Load(path));
    EXPECT_EQ(env.ctx.Tr().Count(), 4);

    EXPECT_EQ(T("Да"), "Да"); // Russian is the source language
    SetProgramLanguage(1);
    EXPECT_EQ(env.ctx.Language, 1);
    EXPECT_EQ(T("Да"), "Yes");
    EXPECT_EQ(T("Две\r\nстроки"), "Two\nlines");
    EXPECT_EQ(T("Обратная \\ черта"), "Back \\ slash");
    // An empty translation falls back to the source text, the same as a key that is not in the
    // dictionary.
    EXPECT_EQ(T("Без перевода"), "Без перевода");
    EXPECT_EQ(T("Неизвестно"), "Неизвестно");
    EXPECT_FALSE(env.ctx.Tr().Load(env.Path(QStringLiteral("missing.mld"))));
}

TEST(Translator, ShippedDictionaryIsWellFormed) {
    kx::test::KxTestEnv env(false);
    // The key checked below contains an escaped line break in the shipped file, so matching it
    // shows the escapes are decoded there too.
    ASSERT_TRUE(env.ctx.Tr().Load(QStringLiteral(KX_SOURCE_DIR "/data/Kestrelix.mld")));
    env.ctx.Language = 1;
    EXPECT_EQ(
        T(QStringLiteral("Kestrelix уже запущен. Хотите открыть несколько копий \r\nпрограммы?")),
        "Kestrelix is already running. Do you want to start another copy of program?");
}
