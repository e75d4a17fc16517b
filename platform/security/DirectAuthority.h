#pragma once
// Runs tools as root on this machine: directly when the process already is
// root, else through pkexec (whose agent asks for the password as the tool is
// started), else not at all.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "security/Authorization.h"

namespace security {

struct DirectAuthorityOptions {
  // The user the process counts as; none means its effective user. Tests
  // count as root to run tools directly under their own account.
  std::optional<uid_t> effectiveUid;
  // Where pkexec may be; the first executable one is used. Fixed places,
  // never the search path, so that the environment cannot choose it.
  std::vector<std::string> pkexecPaths{"/usr/bin/pkexec", "/bin/pkexec"};
};

class DirectAuthority final : public Authority {
 public:
  explicit DirectAuthority(DirectAuthorityOptions options = {});
  ~DirectAuthority() override;

  OSStatus create(const AuthorizationRights* rights, const AuthorizationEnvironment* environment,
                  AuthorizationFlags flags, AuthorizationRef* authorization) override;
  OSStatus copyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                      const AuthorizationEnvironment* environment, AuthorizationFlags flags,
                      AuthorizationRights* authorizedRights) override;
  OSStatus executeWithPrivileges(AuthorizationRef authorization, const char* pathToTool,
                                 AuthorizationFlags options, char* const* arguments,
                                 std::unique_ptr<ToolPipe>* communicationsPipe) override;
  OSStatus free(AuthorizationRef authorization, AuthorizationFlags flags) override;

  // The environment every tool gets, whatever this process has.
  static const std::vector<std::string>& toolEnvironment();

 private:
  enum class Route { Direct, Pkexec, None };
  Route route() const;
  OSStatus acquire(AuthorizationRef authorization, AuthorizationFlags flags);

  DirectAuthorityOptions options_;
  std::set<AuthorizationRef> live_;
};

}  // namespace security
