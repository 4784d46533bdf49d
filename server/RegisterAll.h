// The parts of the server that the program joins together: every folder's
// service registration, and the other parts' hooks on the main window.
// Compiled into the program only, so the folder libraries stay independent.
#pragma once

namespace xqel {
class TxQELServerMain_Form;
}

// Calls each folder's Register<Folder>Services().
void RegisterAllServices();
// Connects the listener, message path, browser start and the other parts
// to the main window (its Hooks).
void ConnectMainWindow(xqel::TxQELServerMain_Form& form);
