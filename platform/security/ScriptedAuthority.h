#pragma once
// An authority that plays a prepared part and records every call, for tests
// of code that asks for rights and runs a tool.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "security/Authorization.h"

namespace security {

class ScriptedAuthority final : public Authority {
 public:
  struct Script {
    OSStatus createStatus = errAuthorizationSuccess;
    OSStatus copyRightsStatus = errAuthorizationSuccess;
    // The rights need a person: a request that allows no interaction gets
    // errAuthorizationInteractionNotAllowed. False: they are held already.
    bool asks = true;
    OSStatus executeStatus = errAuthorizationSuccess;
    OSStatus freeStatus = errAuthorizationSuccess;
    std::string output;            // the tool's standard output, as bytes
    std::size_t pieceSize = 4096;  // at most this many bytes per read
    long failReadAfter = -1;       // a read fails (EIO) once this many bytes were read; -1: never
    ToolExit exit{ToolExit::How::Exited, 0};
  };

  struct Call {
    std::string name;  // "create", "copyRights", "execute", "free"
    AuthorizationFlags flags = 0;
    bool rightsGiven = false, environmentGiven = false;
    std::vector<std::string> rightNames;
    std::string path;                    // execute: the tool's path bytes
    std::vector<std::string> arguments;  // execute: the arguments before the null
  };

  ScriptedAuthority();
  explicit ScriptedAuthority(Script script);
  ~ScriptedAuthority() override;

  OSStatus create(const AuthorizationRights* rights, const AuthorizationEnvironment* environment,
                  AuthorizationFlags flags, AuthorizationRef* authorization) override;
  OSStatus copyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                      const AuthorizationEnvironment* environment, AuthorizationFlags flags,
                      AuthorizationRights* authorizedRights) override;
  OSStatus executeWithPrivileges(AuthorizationRef authorization, const char* pathToTool,
                                 AuthorizationFlags options, char* const* arguments,
                                 std::unique_ptr<ToolPipe>* communicationsPipe) override;
  OSStatus free(AuthorizationRef authorization, AuthorizationFlags flags) override;

  Script& script() { return script_; }
  const std::vector<Call>& calls() const { return calls_; }
  std::vector<std::string> callNames() const;
  // Authorizations created and not yet freed.
  std::size_t liveAuthorizations() const { return live_.size(); }
  // Pipes handed out and not yet closed.
  int openPipes() const { return openPipes_; }
  // Told the name of each call as it begins.
  void setCallObserver(std::function<void(const std::string&)> observer) { observer_ = std::move(observer); }

 private:
  class Pipe;
  void record(Call call);

  Script script_;
  std::vector<Call> calls_;
  std::set<AuthorizationRef> live_;
  int openPipes_ = 0;
  std::function<void(const std::string&)> observer_;
};

}  // namespace security
