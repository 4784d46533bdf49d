/*
 * Asks the user which browser program to start, keeps the answer in the registry and turns it into
 * the string the caller gets. ChooseBrowserProgram runs the sequence: it loads the stored state,
 * lets the presenter or the Qt dialog change that state in place, then derives the result from it.
 * The dialog writes its widgets back to the state, and on to the registry, as it closes. While it
 * is open a file-wide pointer refers to it, through which AnswerChooseDialog can press its buttons
 * from code.
 */
#include "server/lifecycle/BrowserChoice.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "platform/Application.h"
#include "platform/Registry.h"
#include "server/lifecycle/BrowserStart.h"
#include "server/lifecycle/SplashScreen.h"

namespace xqel {

namespace {

constexpr const char* kChooseApp = "CHOOSEAPP";
constexpr const char* kChooseAppOption = "CHOOSEAPPOPTION";
constexpr const char* kDoNotAskMeAgain = "CBDoNotAskMeAgain";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// TxQELServerChoose_Form: the dialog with its seven radio buttons.
class ChooseForm : public QDialog {
 public:
  // The state is held by reference and must outlive the form; the caller sees the user's changes
  // in it once done() has run.
  ChooseForm(TxQELChooseState& state, std::string registryKey, const TxQELTextLookup& text)
      : state_(state), key_(std::move(registryKey)), text_(text) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setFixedSize(397, 211);
    setWindowTitle(Q(Text("MSG_CHOOSE00")));
    auto* label = new QLabel(Q(Text("MSG_CHOOSE01")), this);
    label->setGeometry(12, 8, 373, 18);
    static const char* const kCaptions[8] = {nullptr,       "MSG_CHOOSE02", "MSG_CHOOSE03", "MSG_CHOOSE04",
                                             "MSG_CHOOSE05", "MSG_CHOOSE06", "MSG_CHOOSE07", "MSG_CHOOSE08"};
    group_.setExclusive(true);
    // Button ids run from 1 to 7 and equal state.Checked, so slot 0 of the arrays stays unused.
    // Button 6 sits at y = 28 + 5 * 20 = 128 and is 150 wide, ending at x = 170, just left of the
    // edit field on the same row.
    for (int i = 1; i <= 7; ++i) {
      radio_[i] = new QRadioButton(Q(Text(kCaptions[i])), this);
      radio_[i]->setGeometry(20, 28 + (i - 1) * 20, i == 6 ? 150 : 360, 20);
      radio_[i]->setEnabled(state.Enabled[static_cast<std::size_t>(i)]);
      group_.addButton(radio_[i], i);
    }
    edit_ = new QLineEdit(Q(state.Edit1), this);
    edit_->setGeometry(172, 128, 180, 20);
    auto* browse = new QPushButton("...", this);  // BitBtn1
    browse->setGeometry(356, 127, 26, 22);
    check_ = new QCheckBox(Q(Text("MSG_CHOOSE13")), this);
    check_->setGeometry(20, 172, 200, 20);
    check_->setChecked(state.DoNotAskMeAgain);
    auto* ok = new QPushButton(Q(Text("MSG_CHOOSE09")), this);  // Button1
    ok->setGeometry(226, 176, 75, 25);
    ok->setDefault(true);
    auto* cancel = new QPushButton(Q(Text("MSG_CHOOSE10")), this);  // Button2
    cancel->setGeometry(310, 176, 75, 25);
    if (state.Checked >= 1 && state.Checked <= 7) radio_[state.Checked]->setChecked(true);
    connect(ok, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(cancel, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(browse, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    if (QScreen* screen = QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - rect().center());
  }

  void Button1Click() { accept(); }
  void Button2Click() { reject(); }
  void Check(int n) {
    if (n >= 1 && n <= 7) radio_[n]->setChecked(true);
  }

  // FormClose, on OK and cancel alike.
  void done(int result) override {
    // checkedId() is -1 when no button is checked; that is stored as 0, the value for no choice.
    state_.Checked = group_.checkedId() < 0 ? 0 : group_.checkedId();
    state_.Edit1 = edit_->text().toStdString();
    state_.DoNotAskMeAgain = check_->isChecked();
    ChooseFormClose(key_, state_);
    QDialog::done(result);
  }

 private:
  // Without a lookup function the key itself is shown as the caption.
  std::string Text(const char* key) const { return text_ ? text_(key) : std::string(key); }

  void BitBtn1Click() {
    QFileDialog open(this, Q(Text("MSG_CHOOSE14")));
    open.setFileMode(QFileDialog::ExistingFile);
    open.setOption(QFileDialog::ReadOnly, false);
    if (open.exec() != QDialog::Accepted || open.selectedFiles().isEmpty()) return;
    edit_->setText(open.selectedFiles().front());
    // ChooseResult uses the edit field for choice 6 alone, so picking a file also selects that
    // button.
    radio_[6]->setChecked(true);
  }

  TxQELChooseState& state_;
  std::string key_;
  TxQELTextLookup text_;
  QButtonGroup group_;
  QRadioButton* radio_[8] = {};
  QLineEdit* edit_ = nullptr;
  QCheckBox* check_ = nullptr;
};

// Set only while exec() runs, since the form is a local of ShowChooseDialog.
ChooseForm* g_open = nullptr;

}  // namespace

TxQELChooseState ChooseInitialState(const std::string& registryKey, const TxQELBrowserNames& names) {
  TxQELChooseState state;
  state.Enabled[1] = state.Enabled[6] = state.Enabled[7] = true;
  // Choices 2 to 5 stand for names[1] to names[4], and each is offered only if a program path is
  // found for its name.
  for (std::size_t i = 2; i <= 5; ++i) state.Enabled[i] = !JGetApplicationPath(names[i - 1], true).empty();
  platform::Registry registry;
  state.Edit1 = registry.ReadString(registryKey, kChooseApp, "");
  state.Checked = static_cast<int>(registry.ReadInteger(registryKey, kChooseAppOption, 2));
  // A stored number outside 0 to 7, such as 9, becomes 0, as it would otherwise match no button.
  if (state.Checked < 0 || state.Checked > 7) state.Checked = 0;
  state.DoNotAskMeAgain = registry.ReadInteger(registryKey, kDoNotAskMeAgain, 0) == 1;
  return state;
}

std::string ChooseResult(const TxQELChooseState& state, const TxQELBrowserNames& names) {
  switch (state.Checked) {
    case 1:
      return names[0];
    case 2:
    case 3:
    case 4:
    case 5:
      return JGetApplicationPath(names[static_cast<std::size_t>(state.Checked - 1)], true);
    case 6:
      return state.Edit1;
    case 7:
      return "NONE";
    default:
      return {};
  }
}

// Leaves out DoNotAskMeAgain, which ChooseBrowserProgram writes only when the dialog was not
// cancelled.
void ChooseFormClose(const std::string& registryKey, const TxQELChooseState& state) {
  platform::Registry registry;
  registry.WriteString(registryKey, kChooseApp, state.Edit1);
  registry.WriteInteger(registryKey, kChooseAppOption, state.Checked);
}

std::string ChooseBrowserProgram(const std::string& registryKey, const TxQELBrowserNames& names,
                                 const TxQELTextLookup& text, const TxQELChoosePresenter& presenter) {
  WaitAndHideSplashScreen();
  TxQELChooseState state = ChooseInitialState(registryKey, names);
  // With the question switched off, or with neither presenter nor display, the stored choice is
  // used unasked; if none is stored that is choice 2.
  if (!state.DoNotAskMeAgain && (presenter || platform::HasDisplay())) {
    const bool ok = presenter ? presenter(state, registryKey, text) : ShowChooseDialog(state, registryKey, text);
    if (!ok) return {};
  }
  platform::Registry().WriteInteger(registryKey, kDoNotAskMeAgain, state.DoNotAskMeAgain ? 1 : 0);
  return ChooseResult(state, names);
}

bool ShowChooseDialog(TxQELChooseState& state, const std::string& registryKey, const TxQELTextLookup& text) {
  platform::EnsureApplication();
  bool ok = false;
  // The lambda works on locals by reference and ok is read right afterwards, so this relies on the
  // call returning only after the dialog has closed.
  platform::CallOnMainThread([&] {
    ChooseForm form(state, registryKey, text);
    g_open = &form;
    ok = form.exec() == QDialog::Accepted;
    g_open = nullptr;
  });
  return ok;
}

bool AnswerChooseDialog(int radioButton, bool ok) {
  if (!g_open) return false;
  // The button is set first because either click ends in done(), which reads the checked one. A
  // number outside 1 to 7 keeps the current choice.
  g_open->Check(radioButton);
  if (ok) g_open->Button1Click();
  else g_open->Button2Click();
  return true;
}

bool ChooseDialogOpen() { return g_open != nullptr; }

}  // namespace xqel
