// The dialog "Установка нового сервиса": the titles of the service types
// in registration order, the chosen type's description (Russian text in
// Russian mode, the translated paragraphs in English mode), its warning
// line, and OK enabled only for a type that can be added. OK adds the
// service through the registry (which opens its property window) and
// closes the dialog.
#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace kx {

class TService;
class TKxServices;

class TfrmAddService : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddService(TKxServices* services, QWidget* parent = nullptr);

    QListWidget* TypeList() const { return m_list; }
    QPlainTextEdit* DescriptionView() const { return m_description; }
    QLabel* WarningLabel() const { return m_warning; }
    QPushButton* OkButton() const;
    QPushButton* CancelButton() const;

    // Chooses a type entry by index (the list's row).
    void SelectType(int typeIndex);
    // The index of the entry with that title, -1 when none.
    int TypeIndexOf(const QString& title) const;
    // The service OK added, nil before or when none was added.
    TService* Added() const { return m_added; }

    void Retranslate();

private:
    void ShowType(int typeIndex);
    void Confirm();

    TKxServices* m_services = nullptr;
    QListWidget* m_list = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QLabel* m_warning = nullptr;
    QLabel* m_listLabel = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    TService* m_added = nullptr;
};

// Shows the dialog modally; the service added, nil when none.
TService* ShowAddServiceDialog(QWidget* parent);

} // namespace kx
