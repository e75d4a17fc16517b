#include "Controller.h"

#include <cerrno>
#include <cstring>
#include <memory>

using namespace appkit;
using namespace security;

namespace {

std::string describeFailure(const ToolExit& exit) {
  switch (exit.how) {
    case ToolExit::How::Exited:
      return "The uninstall script failed with exit status " + std::to_string(exit.code) + ".\n";
    case ToolExit::How::Signaled: {
      const char* name = strsignal(exit.code);
      return "The uninstall script was stopped by signal " + std::to_string(exit.code) +
             (name ? std::string(" (") + name + ")" : std::string()) + ".\n";
    }
    case ToolExit::How::Unknown:
      break;
  }
  return "The end of the uninstall script could not be observed.\n";
}

// Script output as a person should read it: terminal control sequences
// (colours, cursor moves, titles) and other control characters removed, a
// lone carriage return (progress lines) read as a new line.
std::string withoutControlSequences(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == 0x1B) {
      if (i + 1 >= in.size()) break;
      const char kind = in[++i];
      if (kind == '[') {  // CSI: parameters, then one final byte
        while (++i < in.size() && !(in[i] >= 0x40 && in[i] <= 0x7E)) {
        }
      } else if (kind == ']' || kind == 'P' || kind == '_' || kind == '^') {  // strings: to BEL or ESC backslash
        while (++i < in.size()) {
          if (in[i] == '\a') break;
          if (in[i] == 0x1B && i + 1 < in.size() && in[i + 1] == '\\') {
            ++i;
            break;
          }
        }
      } else if (kind == '(' || kind == ')' || kind == '#' || kind == '%') {
        ++i;  // one more byte names the character set
      }
      continue;
    }
    if (c == '\r') {
      if (i + 1 < in.size() && in[i + 1] == '\n') out += '\r';
      else out += '\n';
      continue;
    }
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) continue;
    out += static_cast<char>(c);
  }
  return out;
}

constexpr const char* kRightsNeeded =
    "Administrator rights are needed to remove the plug-ins, and they were not granted.\n"
    "Run the uninstaller as root (for example with sudo), or install pkexec (Debian package "
    "pkexec or policykit-1) so that it can ask for an administrator's password.\n";

}  // namespace

int Controller::exitStatus() const {
  // A script that never started removed nothing: that is not a failure of it.
  if (!scriptRan_) return 2;
  return status_ == 0 ? 0 : 1;
}

void Controller::awakeFromNib() {
  m_tabView->selectTabViewItemAtIndex(0);
  m_okButton->setEnabled(true);
  m_cancelButton->setEnabled(true);
  m_detailsButton->setHidden(true);
  m_detailsText->setHidden(true);
  m_mainWindow->setShowsResizeIndicator(false);
  m_mainWindow->setDefaultButtonCell(m_okButton->cell());
  m_detailsTextView->enclosingScrollView()->setAutoresizingMask(kDetailsHiddenMask);

  m_mainWindow->setFrame(makeRect(0, 0, 441, 228), false);
  m_mainWindow->setMinSize(m_mainWindow->frame().size);
  m_mainWindow->setMaxSize(m_mainWindow->frame().size);
  m_mainWindow->center();

  const std::string name =
      services_.mainBundle ? services_.fileManager.displayNameAtPath(services_.mainBundle->bundlePath()) : "";
  m_mainWindow->setTitle(name);
  m_infoTextTitle->setStringValue(name);
}

void Controller::buttonAction(Button* sender) {
  if (!sender) return;
  switch (sender->tag()) {
    case kTagCancel:
    case kTagClose:
      services_.application->terminate();
      break;
    case kTagOK:
      runUninstall();
      break;
    case kTagDetails:
      showDetails(sender->state() == OnState);
      break;
    default:
      break;
  }
}

void Controller::runUninstall() {
  m_cancelButton->setHidden(true);
  m_okButton->setTitle("Close");
  m_okButton->setHidden(true);
  m_okButton->setTag(kTagClose);

  // The status line says what happens once something does: "Authenticate..."
  // only when a password is asked for.
  m_statusMessage->setStringValue("");
  m_tabView->selectTabViewItemAtIndex(1);

  std::string output;
  const long status = performUninstall(&output);
  status_ = status;
  std::string text = status == 0                          ? "Uninstall completed successful."
                     : status == errAuthorizationCanceled ? "Uninstall was canceled."
                                                          : "Uninstall failed.";
  // Why, in a line, where it is seen; the details keep the whole account.
  if (status != 0 && !reason_.empty()) text += "\n" + reason_.substr(0, reason_.find('\n'));
  m_statusMessage->setStringValue(text);
  m_detailsTextView->setString(output);

  m_detailsButton->setHidden(false);
  m_detailsText->setHidden(false);
  m_okButton->setHidden(false);
  m_mainWindow->setShowsResizeIndicator(true);
  m_mainWindow->setMaxSize({kMaxWidth, m_mainWindow->frame().size.height});
}

void Controller::showDetails(bool show) {
  Window& w = *m_mainWindow;
  ScrollView& scroll = *m_detailsTextView->enclosingScrollView();
  const Rect f = w.frame();
  // The top edge stays where it is: the window grows and shrinks at the bottom.
  if (show) {
    const double h = f.size.height + kDetailsHeight;
    w.setFrame(makeRect(f.origin.x, f.origin.y - kDetailsHeight, f.size.width, h), true, true);
    w.setMinSize({w.minSize().width, h});
    w.setMaxSize({w.maxSize().width, h});
    scroll.setAutoresizingMask(kDetailsShownMask);
  } else {
    scroll.setAutoresizingMask(kDetailsHiddenMask);
    const double h = f.size.height - kDetailsHeight;
    w.setFrame(makeRect(f.origin.x, f.origin.y + kDetailsHeight, f.size.width, h), true, true);
    w.setMinSize({w.minSize().width, h});
    w.setMaxSize({w.maxSize().width, h});
  }
}

long Controller::performUninstall(std::string* output) {
  Authority& authority = *services_.authority;
  std::string data;  // the script's bytes
  std::string note;  // our own account of a failure, after them

  scriptRan_ = false;
  reason_.clear();
  AuthorizationRef authorization = nullptr;
  OSStatus status = authority.create(nullptr, nullptr, kAuthorizationFlagDefaults, &authorization);
  if (status != errAuthorizationSuccess) {
    *output = std::string();
    return status;
  }
  const AuthorizationRights rights{{AuthorizationItem{kAuthorizationRightExecute, 0, nullptr, 0}}};
  constexpr AuthorizationFlags extend = kAuthorizationFlagExtendRights | kAuthorizationFlagPreAuthorize;
  // Rights held already (root) are granted without a word; only a request
  // that needs a person says "Authenticate..." and asks.
  status = authority.copyRights(authorization, &rights, nullptr, extend, nullptr);
  if (status == errAuthorizationInteractionNotAllowed) {
    m_statusMessage->setStringValue("Authenticate...");
    // The next step blocks; show the page before it.
    m_mainWindow->display();
    status = authority.copyRights(authorization, &rights, nullptr, extend | kAuthorizationFlagInteractionAllowed,
                                  nullptr);
  }
  if (status == errAuthorizationSuccess) status = static_cast<OSStatus>(runScript(authorization, data, note));
  if (status == errAuthorizationDenied || status == errAuthorizationInteractionNotAllowed) note += kRightsNeeded;
  authority.free(authorization, kAuthorizationFlagDefaults);
  reason_ = note;

  std::string text = stringFromMacOSRoman(withoutControlSequences(data));
  if (!note.empty()) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += note;
  }
  *output = std::move(text);
  return status;
}

long Controller::runScript(AuthorizationRef authorization, std::string& data, std::string& note) {
  if (!services_.mainBundle) return kStatusNoMainBundle;

  // The script lies in the folder that holds the application bundle.
  std::string path = services_.mainBundle->executablePath();
  for (int i = 0; i < 4; ++i) path = stringByDeletingLastPathComponent(path);
  path = stringByAppendingPathComponent(path, ".Uninstall.command");

  // Running a file that someone else could have written would hand them our
  // rights. A refusal shows at once: the uninstall never started.
  const ScriptTrust trust = checkScript(path, services_.scriptPolicy);
  if (!trust.trusted) {
    note = "The uninstall script was not run. " + trust.reason + "\n";
    return kStatusScriptRefused;
  }
  m_statusMessage->setStringValue("Performing uninstall...");
  m_mainWindow->display();

  char emptyArgument[] = "";
  char* arguments[] = {emptyArgument, nullptr};
  std::unique_ptr<ToolPipe> pipe;
  const OSStatus status = services_.authority->executeWithPrivileges(
      authorization, trust.path.c_str(), kAuthorizationFlagDefaults, arguments, &pipe);
  if (status != errAuthorizationSuccess) return status;
  if (!pipe) return errAuthorizationToolExecuteFailure;

  // Only the last kDetailsLimit bytes are kept: a runaway script cannot
  // exhaust memory or bury its last words.
  char buffer[128];
  long n;
  bool dropped = false;
  while ((n = pipe->read(buffer, sizeof buffer)) > 0) {
    data.append(buffer, static_cast<size_t>(n));
    if (data.size() >= 2 * kDetailsLimit) {
      data.erase(0, data.size() - kDetailsLimit);
      dropped = true;
    }
  }
  const int readError = n < 0 ? errno : 0;
  const ToolExit exit = pipe->close();
  if (data.size() > kDetailsLimit) {
    data.erase(0, data.size() - kDetailsLimit);
    dropped = true;
  }
  if (dropped) {
    // Start at a line, not in the middle of one (or of a control sequence).
    const size_t line = data.find('\n');
    if (line != std::string::npos && line < 4096) data.erase(0, line + 1);
    data.insert(0, "[Earlier output was dropped: the details keep the last 1 MiB.]\n");
  }

  if (readError) {
    note += std::string("The rest of the script's output could not be read: ") + std::strerror(readError) + ".\n";
  }
  if (exit.authorization != errAuthorizationSuccess) return exit.authorization;
  scriptRan_ = true;
  if (!exit.succeeded()) {
    note += describeFailure(exit);
    return kStatusScriptFailed;
  }
  return 0;
}
