// SPDX-License-Identifier: GPL-2.0-or-later
// kolmo-convert --plan: the work of a batch as one shell command per file,
// for schedulers that exist (GNU parallel over SSH, a Slurm job array).
// Each command stands on its own: absolute paths, the profile and every
// choice resolved (the worker's own settings are not read), the output
// folder fixed per file (a folder's tree mirrored under --out), so its
// output name does not depend on the other files; and each carries
// --claim RECORD, so workers running the same plan share the work: a file
// done or being done by one is passed over by the others.
//
//   kolmo-convert --plan --profile 300 --out /shared/out /shared/in > plan.txt
//   parallel --sshlogin 2/host1,2/host2 --workdir /shared < plan.txt
//   sbatch --array=1-$(wc -l < plan.txt) --wrap 'eval "$(sed -n "${SLURM_ARRAY_TASK_ID}p" plan.txt)"'
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/ConvertRun.h"

namespace kolmo {

// A word quoted for a POSIX shell ('...').
std::string ShellQuoted(const std::string& word);

// Prints the plan on out and problems (two files with one output name) on
// errors; 0, or 1 when a file or folder named is not there.
int PrintPlan(const TGlobalObject& global, const TConvertRequest& request, const TRunProfile& profile,
              std::FILE* out, std::FILE* errors);

}  // namespace kolmo
