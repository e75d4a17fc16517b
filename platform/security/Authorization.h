#pragma once
// Obtaining administrator rights and running a tool with them: create an
// authorization, acquire rights on it (the user may be asked), execute a tool
// with those rights, free the authorization. Every call answers a status.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace security {

using OSStatus = std::int32_t;

constexpr OSStatus errAuthorizationSuccess = 0;
constexpr OSStatus errAuthorizationInvalidSet = -60001;
constexpr OSStatus errAuthorizationInvalidRef = -60002;
constexpr OSStatus errAuthorizationInvalidTag = -60003;
constexpr OSStatus errAuthorizationInvalidPointer = -60004;
constexpr OSStatus errAuthorizationDenied = -60005;
constexpr OSStatus errAuthorizationCanceled = -60006;
constexpr OSStatus errAuthorizationInteractionNotAllowed = -60007;
constexpr OSStatus errAuthorizationInternal = -60008;
constexpr OSStatus errAuthorizationExternalizeNotAllowed = -60009;
constexpr OSStatus errAuthorizationInternalizeNotAllowed = -60010;
constexpr OSStatus errAuthorizationInvalidFlags = -60011;
constexpr OSStatus errAuthorizationToolExecuteFailure = -60031;
constexpr OSStatus errAuthorizationToolEnvironmentError = -60032;
constexpr OSStatus errAuthorizationBadAddress = -60033;

using AuthorizationFlags = std::uint32_t;
constexpr AuthorizationFlags kAuthorizationFlagDefaults = 0;
constexpr AuthorizationFlags kAuthorizationFlagInteractionAllowed = 1;
constexpr AuthorizationFlags kAuthorizationFlagExtendRights = 2;
constexpr AuthorizationFlags kAuthorizationFlagPartialRights = 4;
constexpr AuthorizationFlags kAuthorizationFlagDestroyRights = 8;
constexpr AuthorizationFlags kAuthorizationFlagPreAuthorize = 0x10;

// The right to act as the administrator.
inline constexpr const char* kAuthorizationRightExecute = "system.privilege.admin";

struct AuthorizationItem {
  std::string name;
  std::size_t valueLength = 0;
  void* value = nullptr;
  std::uint32_t flags = 0;
};

struct AuthorizationItemSet {
  std::vector<AuthorizationItem> items;
};
using AuthorizationRights = AuthorizationItemSet;
using AuthorizationEnvironment = AuthorizationItemSet;

// An authorization handed out by create and taken back by free.
struct AuthorizationOpaqueRef {
  bool adminGranted = false;
};
using AuthorizationRef = AuthorizationOpaqueRef*;

// How a tool ended.
struct ToolExit {
  enum class How { Exited, Signaled, Unknown };
  How how = How::Unknown;
  int code = 0;  // exit status, or the signal number
  // Set when the rights were settled only while the tool was started (an
  // authentication agent asks then) and were not obtained: the tool never ran.
  OSStatus authorization = errAuthorizationSuccess;

  bool succeeded() const { return how == How::Exited && code == 0 && authorization == 0; }
};

// The tool's standard output and error, interleaved as written, and its end.
class ToolPipe {
 public:
  virtual ~ToolPipe() = default;
  // read(2): bytes read, 0 at the end of the output, -1 with errno set on an
  // error. An interrupted read is retried.
  virtual long read(void* buffer, std::size_t size) = 0;
  // Closes the pipe and waits for the tool. Further calls answer the same.
  virtual ToolExit close() = 0;
};

class Authority {
 public:
  virtual ~Authority() = default;

  virtual OSStatus create(const AuthorizationRights* rights, const AuthorizationEnvironment* environment,
                          AuthorizationFlags flags, AuthorizationRef* authorization) = 0;
  // authorizedRights may be null; the rights granted are not reported then.
  virtual OSStatus copyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                              const AuthorizationEnvironment* environment, AuthorizationFlags flags,
                              AuthorizationRights* authorizedRights) = 0;
  // Runs the tool at pathToTool (raw bytes) with the arguments (a list ending
  // in a null pointer) as the administrator. Its standard output and error arrive
  // through *communicationsPipe; with no pipe asked for, the call waits for
  // the tool and discards its output.
  virtual OSStatus executeWithPrivileges(AuthorizationRef authorization, const char* pathToTool,
                                         AuthorizationFlags options, char* const* arguments,
                                         std::unique_ptr<ToolPipe>* communicationsPipe) = 0;
  virtual OSStatus free(AuthorizationRef authorization, AuthorizationFlags flags) = 0;
};

}  // namespace security
