# SPDX-License-Identifier: GPL-2.0-or-later
"""What the comparisons with the ffmpeg command-line tool share: generated
sources, one measured run of a command (pinned to the same cores for both
programs), medians and the table's rows."""
import glob
import os
import shutil
import statistics
import subprocess
import sys
import time

# The project's goals are for a two-core machine: both programs run on these.
DEFAULT_CORES = "0,1"


def require_peer(script):
    if not shutil.which("ffmpeg"):
        sys.exit(f"{script}: ffmpeg is not installed (scripts/install-deps installs it)")


def make_clip(build, path, args):
    """Makes a source with the test media maker unless it is there already."""
    if os.path.exists(path):
        return path
    os.makedirs(os.path.dirname(path), exist_ok=True)
    print(f"making {os.path.basename(path)} ...", file=sys.stderr)
    maker = os.path.join(build, "tests", "support", "kolmo-make-clip")
    partial = path + ".part" + os.path.splitext(path)[1]
    subprocess.run([maker, partial] + args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.replace(partial, path)
    return path


def pinned(command, cores):
    return ["taskset", "-c", cores] + command if cores else command


def measure(command, cores=DEFAULT_CORES, env=None):
    """Wall seconds, peak resident memory (KiB) and CPU seconds of one run.
    The memory is that of the largest process of the run (a program that
    starts others, such as xargs, reports its largest child's)."""
    start = time.monotonic()
    process = subprocess.Popen(pinned(command, cores), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("failed: " + " ".join(command))
    return wall, usage.ru_maxrss, usage.ru_utime + usage.ru_stime


def median_of(runs, field):
    return statistics.median(run[field] for run in runs)


def peer_command(arguments):
    return ["ffmpeg", "-nostdin", "-loglevel", "error", "-y"] + arguments


def remove(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.exists(path):
        os.remove(path)


# The tool's arguments for the "Encoder options:" line of our conversion log
# (what the profile and the file made of the options):
#
#     FileFormat=F            -f F
#     VideoCodec=C            -c:v C           (old names: see LEGACY_CODECS)
#     VideoBitrate=B          -b:v B
#     FrameRate=R             -r R
#     FrameSize=WxH           scale=W:H, the first filter of -vf
#     VideoFilters=CHAIN      the filters after it in -vf (the letterbox pad)
#     FrameAspectRatio=A      nothing: after the pad the pixels are square in
#                             both programs' outputs
#     Crop*=0                 nothing (another crop is refused)
#     GopSize=G               -g G
#     VideoMaxRate=M          -maxrate M
#     VideoBufSize=S          -bufsize S
#     AudioCodec=C            -c:a C           (old names: see LEGACY_CODECS)
#     AudioChannels=N         -ac N
#     AudioSampleRate=R       -ar R
#     AudioBitrate=B          -b:a B
#     DisableVideo/Audio/Subtitle=true   -vn / -an / -sn
#     ExtOptions=a=1<CRLF>b=2 -a 1 -b 2        (the encoders' own options)
#     VideoPreset=P           the engine's built-in preset P in the tool's
#                             names (X264_PRESETS); its bit rate tolerance
#                             as x264's ratetol, a factor of the bit rate
#
# The tool's libx264 wrapper closes GOPs unless told: our engine keeps the
# older default of open GOPs (open-gop=1). compare-modern checks that both
# outputs carry the same x264 settings line.
# Names the profiles keep from older libraries and what the tool calls them.
LEGACY_CODECS = {"libfaac": "aac", "libxvid": "mpeg4", "h264": "libx264"}


# The engine's built-in libx264 presets the profiles name, in the tool's
# option names, and their bit rate tolerance (bits/s).
_X264_COMMON = ["-coder", "1", "-flags", "+loop", "-level", "30", "-cmp", "+chroma", "-partitions",
                "i4x4,i8x8,p8x8,b8x8", "-motion-est", "umh", "-subq", "7", "-me_range", "16", "-g", "250",
                "-keyint_min", "25", "-sc_threshold", "40", "-i_qfactor", "0.71", "-b_strategy", "1", "-qcomp", "0.6",
                "-qmin", "10", "-qmax", "51", "-qdiff", "4", "-bf", "3", "-refs", "1", "-direct-pred", "spatial",
                "-trellis", "2"]
X264_PRESETS = {
    "libx264-mp4": (_X264_COMMON + ["-maxrate", "1500000", "-bufsize", "4000000"], 256000),
    "libx264-psp": (_X264_COMMON + ["-maxrate", "1500000", "-bufsize", "4000000"], 256000),
    "libx264-ps3": (_X264_COMMON + ["-maxrate", "3500000", "-bufsize", "4000000"], 256000),
}


def x264_settings(path):
    """The settings line libx264 writes into its stream, without the thread
    counts; None for other streams."""
    with open(path, "rb") as f:
        data = f.read(1 << 20)
    start = data.find(b"options: ")
    if start < 0:
        return None
    line = data[start + 9:data.index(b"\x00", start)].decode("ascii", "replace").split()
    return [o for o in line if not o.startswith(("threads=", "lookahead_threads="))]


def parse_fields(line):
    fields = {}
    for part in line.split("; "):
        key, _, value = part.partition("=")
        fields[key] = value
    return fields


def peer_arguments(source, fields, output):
    """The tool's command line for one file, from our log's encoder options."""
    args = ["-i", source]
    filters = []
    for key, value in fields.items():
        if key == "FileFormat":
            args += ["-f", value]
        elif key == "VideoCodec":
            args += ["-c:v", LEGACY_CODECS.get(value, value)]
        elif key == "AudioCodec":
            args += ["-c:a", LEGACY_CODECS.get(value, value)]
        elif key in ("VideoBitrate", "FrameRate", "GopSize", "VideoMaxRate", "VideoBufSize", "AudioChannels",
                     "AudioSampleRate", "AudioBitrate"):
            flag = {"VideoBitrate": "-b:v", "FrameRate": "-r", "GopSize": "-g", "VideoMaxRate": "-maxrate",
                    "VideoBufSize": "-bufsize", "AudioChannels": "-ac", "AudioSampleRate": "-ar",
                    "AudioBitrate": "-b:a"}[key]
            args += [flag, value]
        elif key == "FrameSize":
            filters.insert(0, "scale=" + value.replace("x", ":"))
        elif key == "VideoFilters":
            filters.append(value)
        elif key in ("DisableVideo", "DisableAudio", "DisableSubtitle"):
            args.append({"DisableVideo": "-vn", "DisableAudio": "-an", "DisableSubtitle": "-sn"}[key])
        elif key.startswith("Crop") or key == "FrameAspectRatio":
            if key.startswith("Crop") and value != "0":
                raise RuntimeError(f"{source}: a crop has no mapping here")
        elif key == "VideoPreset":
            if value not in X264_PRESETS:
                raise RuntimeError(f"{source}: the preset {value} has no mapping here")
            preset, tolerance = X264_PRESETS[value]
            args += preset + ["-x264-params",
                              f"ratetol={tolerance / int(fields['VideoBitrate']):.4f}:open-gop=1"]
        elif key == "ExtOptions":
            for option in value.split("<CRLF>"):
                name, _, setting = option.partition("=")
                args += ["-" + name, setting]
        else:
            raise RuntimeError(f"{source}: no mapping for the encoder option {key}")
    if filters:
        args += ["-vf", ",".join(filters)]
    return args + [output]


def read_logs(log_folder):
    """Source path -> encoder option fields, from the conversion logs."""
    options = {}
    for log in glob.glob(os.path.join(log_folder, "kolmo", "logs", "*.log")):
        source = fields = None
        with open(log, encoding="utf-8") as f:
            for line in f:
                if line.startswith("Source: "):
                    source = line[len("Source: "):].rstrip("\n")
                elif line.startswith("Encoder options: "):
                    fields = parse_fields(line[len("Encoder options: "):].rstrip("\n"))
        if source and fields:
            options[source] = fields
    return options




def private_env(work):
    """Settings and conversion logs of our runs kept in work (fresh)."""
    env = dict(os.environ, KOLMO_CONFIG_DIR=os.path.join(work, "config"), XDG_STATE_HOME=os.path.join(work, "state"))
    os.makedirs(env["KOLMO_CONFIG_DIR"], exist_ok=True)
    return env


def video_frames(path):
    """The number of video packets in a file (ffprobe)."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                          "stream=nb_read_packets", "-of", "csv=p=0", path], capture_output=True, text=True)
    return int(out.stdout.strip() or 0)


def two_core_view(folder):
    """Builds bench/two_cores.c (once) into folder; returns the library to
    preload into both programs so that the encoders size themselves for the
    pinned cores and stay on them."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "two_cores.c")
    library = os.path.join(folder, "two_cores.so")
    if not os.path.exists(library) or os.path.getmtime(library) < os.path.getmtime(source):
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-Wall", "-Wextra", "-o", library, source, "-ldl"],
                       check=True)
    return library
