// UserAuthenticator: the user's account log-in.
//
// So far it is created in Core's order; logging in and its tokens come with the online
// services.
// Thread safety: the frame thread.
#pragma once


class UserAuthenticator {
 public:
  UserAuthenticator() = default;
  UserAuthenticator(const UserAuthenticator&) = delete;
  UserAuthenticator& operator=(const UserAuthenticator&) = delete;
};
