// SPDX-License-Identifier: GPL-2.0-or-later
#include "services/LibraryNames.h"

#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace kolmo {

namespace {

constexpr std::size_t kMaxLibraryName = 2047;
constexpr int kIOBufferSize = 64 * 1024;

bool isProtocolAddress(const std::string& name) {
    const auto colon = name.find(':');
    if (colon == std::string::npos) return false;
    const std::string word = ":" + name.substr(0, colon) + ":";
    static const std::string protocols = ":unicode:stream:gopher:http:pipe:rtp:tcp:udp:";
    return protocols.find(word) != std::string::npos;
}

struct UnicodeFile {
    int fd = -1;
};

int readPacket(void* opaque, std::uint8_t* buf, int size) {
    auto* f = static_cast<UnicodeFile*>(opaque);
    ssize_t n;
    // A signal can interrupt the read before any data arrives; that is no error, so it is
    // repeated.
    do {
        n = ::read(f->fd, buf, static_cast<std::size_t>(size));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return AVERROR(errno);
    // read reports the end of the file as 0, but the library expects its own end code from this
    // callback.
    if (n == 0) return AVERROR_EOF;
    return static_cast<int>(n);
}

int writePacket(void* opaque, std::uint8_t* buf, int size) {
    auto* f = static_cast<UnicodeFile*>(opaque);
    int done = 0;
    // write may take fewer bytes than asked, so the loop goes on from buf + done until the whole
    // packet is out.
    while (done < size) {
        ssize_t n = ::write(f->fd, buf + done, static_cast<std::size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        done += static_cast<int>(n);
    }
    return done;
}

std::int64_t seekFile(void* opaque, std::int64_t offset, int whence) {
    auto* f = static_cast<UnicodeFile*>(opaque);
    // The library asks for the file size through the seek callback; the position must not move.
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(f->fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
    }
    // AVSEEK_FORCE is a library flag that lseek does not know, so it is masked out of whence.
    const off_t pos = ::lseek(f->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return pos < 0 ? -1 : static_cast<std::int64_t>(pos);
}

}  // namespace

bool NeedsUnicode(const std::string& name) {
    if (isProtocolAddress(name)) return false;
    // Under a UTF-8 locale the libraries take the name byte for byte. Under
    // another one (the plain "C" locale of scripts) a name with non-ASCII
    // characters goes the explicit UTF-8 way.
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0))
        return false;
    for (unsigned char c : name)
        if (c >= 0x80) return true;
    return false;
}

std::string ToLibraryName(const std::string& name) {
    // A name that already starts with "unicode:" counts as a protocol address in NeedsUnicode, so
    // it never gets the prefix twice.
    std::string out = NeedsUnicode(name) ? kUnicodePrefix + name : name;
    // The limit includes the 13 bytes of the prefix, which leaves 2034 for the name itself.
    if (out.size() > kMaxLibraryName) out.resize(kMaxLibraryName);
    return out;
}

std::string FromLibraryName(const std::string& text) {
    const std::size_t prefixLen = std::strlen(kUnicodePrefix);
    // At least one byte must follow the prefix; the bare prefix comes back unchanged.
    // "unicode:utf8:a.mkv" gives "a.mkv".
    if (text.size() >= prefixLen + 1 && text.compare(0, prefixLen, kUnicodePrefix) == 0)
        return text.substr(prefixLen);
    return text;
}

bool IsUnicodeName(const std::string& libraryName) {
    return libraryName.compare(0, 8, "unicode:") == 0;
}

int OpenLibraryIO(AVIOContext** pb, const std::string& libraryName, int flags) {
    *pb = nullptr;
    if (!IsUnicodeName(libraryName))
        return avio_open(pb, libraryName.c_str(), flags);

    const std::string path = FromLibraryName(libraryName);
    int oflags;
    // Read-write is the read and write bits together, so both are compared first; the plain write
    // test below would match it too. Both writing modes empty an existing file.
    if ((flags & AVIO_FLAG_READ_WRITE) == AVIO_FLAG_READ_WRITE)
        oflags = O_RDWR | O_CREAT | O_TRUNC;
    else if (flags & AVIO_FLAG_WRITE)
        oflags = O_WRONLY | O_CREAT | O_TRUNC;
    else
        oflags = O_RDONLY;
    // O_CLOEXEC keeps the descriptor out of programs started later. The umask reduces the 0666
    // rights of a new file.
    const int fd = ::open(path.c_str(), oflags | O_CLOEXEC, 0666);
    if (fd < 0) return -2;

    // The context carries this object as its opaque pointer; CloseLibraryIO closes the descriptor
    // and deletes it.
    auto* file = new UnicodeFile{fd};
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIOBufferSize));
    const bool writable = (flags & AVIO_FLAG_WRITE) != 0;
    AVIOContext* ctx = buffer ? avio_alloc_context(buffer, kIOBufferSize, writable ? 1 : 0, file,
                                                   readPacket, writable ? writePacket : nullptr,
                                                   seekFile)
                              : nullptr;
    // Either allocation may have failed. No context has taken over the buffer, descriptor and file
    // object, so all three are given back here; av_free accepts null.
    if (!ctx) {
        av_free(buffer);
        ::close(fd);
        delete file;
        return AVERROR(ENOMEM);
    }
    *pb = ctx;
    return 0;
}

// seekFile is local to this source file, so its address marks the contexts made by OpenLibraryIO.
bool IsUnicodeIO(const AVIOContext* pb) { return pb && pb->seek == seekFile; }

void CloseLibraryIO(AVIOContext** pb) {
    if (!pb || !*pb) return;
    if (!IsUnicodeIO(*pb)) {
        avio_closep(pb);
        return;
    }
    AVIOContext* ctx = *pb;
    // Buffered output must reach writePacket while the descriptor is still open.
    avio_flush(ctx);
    // Fetched before the context goes, since the descriptor is closed through it afterwards.
    auto* file = static_cast<UnicodeFile*>(ctx->opaque);
    // avio_context_free does not free the buffer. It is taken from the context because the library
    // may have replaced the one allocated at opening.
    av_freep(&ctx->buffer);
    avio_context_free(&ctx);
    ::close(file->fd);
    delete file;
    *pb = nullptr;
}

std::optional<std::string> LocalPath(const std::string& libraryName) {
    if (IsUnicodeName(libraryName)) return FromLibraryName(libraryName);
    // The library reports "file" for plain paths as well as for "file:" names, and null when no
    // protocol fits.
    const char* protocol = avio_find_protocol_name(libraryName.c_str());
    if (!protocol || std::string(protocol) != "file") return std::nullopt;
    const std::string prefix = "file:";
    // "file:/a/b.mkv" gives "/a/b.mkv"; a plain path is returned as it is.
    if (libraryName.compare(0, prefix.size(), prefix) == 0) return libraryName.substr(prefix.size());
    return libraryName;
}

}  // namespace kolmo
