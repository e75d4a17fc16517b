// The uninstaller on a text terminal: the window is printed as it changes and
// typed keys press its buttons. Exits 0 once the uninstall completed, 1 when
// the script ran and failed, 2 whenever the script did not run.

#include <cstdio>

#include "MainInterface.h"
#include "appkit/TerminalFrontEnd.h"
#include "security/DirectAuthority.h"

int main() {
  appkit::Application application;
  security::DirectAuthority authority;
  ControllerServices services;
  services.application = &application;
  services.mainBundle = appkit::Bundle::mainBundle();
  services.authority = &authority;
  MainInterface interface(std::move(services));
  appkit::TerminalFrontEnd frontEnd(interface.window(), application, stdin, stdout);
  frontEnd.run();
  return interface.controller().exitStatus();
}
