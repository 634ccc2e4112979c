// The tester's one window: two groups of fields, three buttons and the result memo.
#pragma once

#include <QWidget>
#include <array>
#include <string>

#include "FormPort.h"
#include "MainFormLayout.h"
#include "TesterActions.h"

class QCheckBox;
class QPlainTextEdit;
class MessageBoxes;
class OddzialSpinBox;

class TMainForm final : public QWidget, public kalmoro::FormPort {
    Q_OBJECT
public:
    // confirmationDir: where the check saves "Potwierdzenie_eWUS.xml".
    // The library's state is created here, before the window is first shown.
    TMainForm(std::string confirmationDir, MessageBoxes& boxes);
    // Ends the library's state; never logs out.
    ~TMainForm() override;

    std::string fieldText(kalmoro::Field field) const override;
    bool lekarzChecked() const override;
    std::int32_t oddzialNumber() const override;
    void clearMemo() override;
    void addMemoLine(const std::string& line) override;
    void showMessage(const std::string& text) override;
    void showBusy(bool busy) override;

private:
    void press(void (kalmoro::TesterActions::*action)());
    void run(void (kalmoro::TesterActions::*action)());

    MessageBoxes& boxes_;
    kalmoro::TesterActions actions_;

    std::array<QWidget*, kalmoro::layout::kControlCount> controls_{};  // by the table's rows
    QCheckBox* cbLekarz = nullptr;
    OddzialSpinBox* seOddzial = nullptr;
    QPlainTextEdit* mUpr = nullptr;
};
