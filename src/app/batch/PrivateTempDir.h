// SPDX-License-Identifier: GPL-2.0-or-later
// A folder only this user can enter, made afresh in the temporary folder
// (mkdtemp) and removed with everything in it when the owner goes: the
// statistics files a two-pass conversion writes between its passes.
#pragma once

#include <string>

namespace kolmo {

class TPrivateTempDir {
public:
    TPrivateTempDir() = default;
    ~TPrivateTempDir();
    TPrivateTempDir(const TPrivateTempDir&) = delete;
    TPrivateTempDir& operator=(const TPrivateTempDir&) = delete;

    // Makes the folder ("kolmo-" + prefix + random letters); false with the
    // system's reason in error.
    bool Make(const std::string& prefix, std::string& error);
    // Empty before Make.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace kolmo
