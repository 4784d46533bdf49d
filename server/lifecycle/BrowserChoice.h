// The browser choice dialog: the user picks the program that shows the
// catalog (the sibling browser, one of four web browsers when installed, any
// other program, or none), and the choice is kept in the registry under the
// server's key. The logic is plain code; the dialog is shown only where a
// display exists.
#pragma once

#include <array>
#include <functional>
#include <string>

namespace xqel {

// The five program names the dialog offers, the sibling browser first.
using TxQELBrowserNames = std::array<std::string, 5>;
// The message table's text of a key.
using TxQELTextLookup = std::function<std::string(const std::string& key)>;

// The dialog's controls as the logic sees them; radio buttons 1 to 7.
struct TxQELChooseState {
  std::array<bool, 8> Enabled{};  // index 1 to 7
  int Checked = 0;                // 0: none
  std::string Edit1;
  bool DoNotAskMeAgain = false;
};

// Shows the dialog modally on state; true for OK. The dialog writes
// CHOOSEAPP and CHOOSEAPPOPTION when it closes, on OK and cancel alike.
using TxQELChoosePresenter =
    std::function<bool(TxQELChooseState& state, const std::string& registryKey, const TxQELTextLookup& text)>;

// The state the dialog opens with: buttons enabled as found, the stored
// program text, option and check box.
TxQELChooseState ChooseInitialState(const std::string& registryKey, const TxQELBrowserNames& names);
// The program of the checked button: a name, a path, "NONE" or empty.
std::string ChooseResult(const TxQELChooseState& state, const TxQELBrowserNames& names);
// What the dialog's close writes.
void ChooseFormClose(const std::string& registryKey, const TxQELChooseState& state);

// The program to start, or empty when the dialog was cancelled. Without a
// display the stored choice is taken as it stands, as when the user asked
// not to be asked again. presenter empty: the dialog of this program.
std::string ChooseBrowserProgram(const std::string& registryKey, const TxQELBrowserNames& names,
                                 const TxQELTextLookup& text, const TxQELChoosePresenter& presenter = {});

// The dialog of this program (Qt Widgets, main thread).
bool ShowChooseDialog(TxQELChooseState& state, const std::string& registryKey, const TxQELTextLookup& text);
// The open dialog, answered without a user: checks radio button n (when
// not 0), then presses OK or cancel. False when no dialog is open.
bool AnswerChooseDialog(int radioButton, bool ok);
bool ChooseDialogOpen();

}  // namespace xqel
