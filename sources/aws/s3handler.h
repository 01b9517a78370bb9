// S3Handler: the user's cloud storage.
//
// So far it is created over the authenticator and advanced each frame; storage requests come
// with the online services.
// Thread safety: the frame thread.
#pragma once

class UserAuthenticator;

class S3Handler {
 public:
  explicit S3Handler(UserAuthenticator*) {}
  S3Handler(const S3Handler&) = delete;
  S3Handler& operator=(const S3Handler&) = delete;
  void Update() {}
};
