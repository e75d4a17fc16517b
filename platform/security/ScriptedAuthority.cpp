/*
 * Acts as a scripted authorization service for tests. Each call is recorded first and reported to
 * the observer, then checked against the set of live references and answered from the Script's
 * statuses. References made by create stay in live_ until free or the destructor deletes them.
 * executeWithPrivileges hands out a Pipe that serves Script::output in pieces and reports
 * Script::exit on close. Pipes hold a reference to their authority and count themselves in
 * openPipes_, so the authority must outlive every pipe it handed out.
 */
#include "security/ScriptedAuthority.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace security {

// Reads the owner's current script on every call, so a test can change output or failReadAfter
// between reads.
class ScriptedAuthority::Pipe final : public ToolPipe {
 public:
  // Counted from construction and uncounted by the first close, so openPipes() shows pipes not yet
  // closed.
  explicit Pipe(ScriptedAuthority& owner) : owner_(owner) { ++owner_.openPipes_; }
  ~Pipe() override { close(); }

  long read(void* buffer, std::size_t size) override {
    const Script& s = owner_.script_;
    if (closed_) {
      errno = EBADF;
      return -1;
    }
    // Once failReadAfter bytes have been served, every further read fails with EIO. A
    // failReadAfter beyond the output's end is never reached, and reads then end with 0.
    if (s.failReadAfter >= 0 && pos_ >= static_cast<std::size_t>(s.failReadAfter)) {
      errno = EIO;
      return -1;
    }
    // Takes the smallest of the caller's size, the piece size (raised to 1 when 0) and the bytes
    // left; at the end of output this is 0, the end-of-file result.
    std::size_t n = std::min({size, std::max<std::size_t>(s.pieceSize, 1), s.output.size() - pos_});
    // Stops a piece at the failure point. Example: output of 10 bytes, pieceSize 4 and
    // failReadAfter 6 give reads of 4, then 2, then -1 with EIO.
    if (s.failReadAfter >= 0) n = std::min(n, static_cast<std::size_t>(s.failReadAfter) - pos_);
    std::memcpy(buffer, s.output.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }

  // Repeated closes are allowed: only the first changes the count, and each one returns the
  // scripted exit.
  ToolExit close() override {
    if (!closed_) {
      closed_ = true;
      --owner_.openPipes_;
    }
    return owner_.script_.exit;
  }

 private:
  ScriptedAuthority& owner_;
  std::size_t pos_ = 0;
  bool closed_ = false;
};

ScriptedAuthority::ScriptedAuthority() = default;
ScriptedAuthority::ScriptedAuthority(Script script) : script_(std::move(script)) {}

// References never passed to free are deleted here.
ScriptedAuthority::~ScriptedAuthority() {
  for (AuthorizationRef ref : live_) delete ref;
}

// The observer sees the call's name before it is appended to calls_.
void ScriptedAuthority::record(Call call) {
  if (observer_) observer_(call.name);
  calls_.push_back(std::move(call));
}

std::vector<std::string> ScriptedAuthority::callNames() const {
  std::vector<std::string> names;
  for (const Call& c : calls_) names.push_back(c.name);
  return names;
}

OSStatus ScriptedAuthority::create(const AuthorizationRights* rights, const AuthorizationEnvironment* environment,
                                   AuthorizationFlags flags, AuthorizationRef* authorization) {
  // Recorded before any check, so rejected calls also appear in calls().
  record({"create", flags, rights != nullptr, environment != nullptr, {}, {}, {}});
  if (!authorization) return errAuthorizationInvalidPointer;
  if (script_.createStatus != errAuthorizationSuccess) return script_.createStatus;
  *authorization = new AuthorizationOpaqueRef;
  live_.insert(*authorization);
  return errAuthorizationSuccess;
}

OSStatus ScriptedAuthority::copyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                                       const AuthorizationEnvironment* environment, AuthorizationFlags flags,
                                       AuthorizationRights* authorizedRights) {
  Call call{"copyRights", flags, rights != nullptr, environment != nullptr, {}, {}, {}};
  if (rights) {
    for (const AuthorizationItem& item : rights->items) call.rightNames.push_back(item.name);
  }
  record(std::move(call));
  // Checks run in a fixed order: unknown reference, then a needed interaction that the flags
  // forbid, then the scripted status.
  if (!live_.count(authorization)) return errAuthorizationInvalidRef;
  if (script_.asks && !(flags & kAuthorizationFlagInteractionAllowed)) return errAuthorizationInteractionNotAllowed;
  if (script_.copyRightsStatus != errAuthorizationSuccess) return script_.copyRightsStatus;
  // Only a full success marks the reference as granted and copies the requested rights out.
  authorization->adminGranted = true;
  if (authorizedRights && rights) *authorizedRights = *rights;
  return errAuthorizationSuccess;
}

OSStatus ScriptedAuthority::executeWithPrivileges(AuthorizationRef authorization, const char* pathToTool,
                                                  AuthorizationFlags options, char* const* arguments,
                                                  std::unique_ptr<ToolPipe>* communicationsPipe) {
  // The path is recorded as an empty string when null; the arguments are copied up to the
  // terminating null.
  Call call{"execute", options, false, false, {}, pathToTool ? pathToTool : "", {}};
  for (char* const* a = arguments; a && *a; ++a) call.arguments.emplace_back(*a);
  record(std::move(call));
  if (!live_.count(authorization)) return errAuthorizationInvalidRef;
  if (script_.executeStatus != errAuthorizationSuccess) return script_.executeStatus;
  // A pipe is made only when the caller passes somewhere to put it.
  if (communicationsPipe) *communicationsPipe = std::make_unique<Pipe>(*this);
  return errAuthorizationSuccess;
}

OSStatus ScriptedAuthority::free(AuthorizationRef authorization, AuthorizationFlags flags) {
  record({"free", flags, false, false, {}, {}, {}});
  // An unknown or already freed reference is rejected and not deleted again. A scripted freeStatus
  // is returned after the reference is already gone.
  if (!live_.erase(authorization)) return errAuthorizationInvalidRef;
  delete authorization;
  return script_.freeStatus;
}

}  // namespace security
