// The language choice shown at the first start, before any language is
// set: a picture and two picture buttons, English first, then Russian.
// Its own texts are fixed, since no language is chosen yet.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QPixmap>

class QToolButton;

namespace kx {

class TfrmLang : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLang(QWidget* parent = nullptr);

    QToolButton* EnglishButton() const { return m_english; }
    QToolButton* RussianButton() const { return m_russian; }
    // 1 English, 0 Russian, -1 while nothing is chosen.
    int Choice() const { return m_choice; }

private:
    void Choose(int language);

    QToolButton* m_english = nullptr;
    QToolButton* m_russian = nullptr;
    int m_choice = -1;
};

// The picture on top of the dialog: the program's name on a gradient.
QPixmap PaintLangBanner(const QSize& size);
// A small flag-like picture for language 1 (English) or 0 (Russian).
QPixmap PaintLangFlag(int language, const QSize& size);

// Shows the dialog modally: 1 English, 0 Russian, -1 when closed otherwise.
int ChooseLanguage(QWidget* parent = nullptr);

} // namespace kx
