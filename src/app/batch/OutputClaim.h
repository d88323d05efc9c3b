// SPDX-License-Identifier: GPL-2.0-or-later
// An output name held from the moment a file's turn chooses it: an empty
// file is created for it, exclusively, so that no other batch or program
// gets the name while the file converts. A name taken meanwhile leads to the
// next free one, never to a failure or a file written over.
//
//   TOutputClaim claim;
//   if (!claim.Take(folder, source, ".mp4", error)) fail(error);
//   ... the conversion writes claim.Path() ...
//   claim.Keep();   // the output stays; without it the empty file goes
#pragma once

#include <string>

#include "engine/open/FileIdentity.h"

namespace kolmo {

class TOutputClaim {
public:
    TOutputClaim() = default;
    // Removes the file made for the name unless it was kept, when it is
    // still the file made here (another program's file of that name stays).
    ~TOutputClaim();
    TOutputClaim(const TOutputClaim&) = delete;
    TOutputClaim& operator=(const TOutputClaim&) = delete;

    // Creates the first free name for source in folder (source's stem +
    // "_(new)" + suffix, then "_(new_1)" ...). False with the system's reason
    // (a folder that cannot be written, a name too long) when none can be made.
    bool Take(const std::string& folder, const std::string& source, const std::string& suffix, std::string& error);
    const std::string& Path() const { return path_; }
    bool Held() const { return !path_.empty(); }
    // The file is the conversion's output now: it stays.
    void Keep() { kept_ = true; }
    // Removes the file now (see the destructor); true when it was there to remove.
    bool Release();

private:
    std::string path_;
    FileIdentity identity_;
    bool kept_ = false;
};

}  // namespace kolmo
