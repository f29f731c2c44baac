#pragma once
// Small owners of the C resources the Linux platform's file code uses: GLib key files, strings
// and errors, file descriptors, and a temporary file that goes unless it was put in place.

#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace coastwheel::linux_platform {

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFree>;

struct GStrvFree {
    void operator()(gchar** list) const { g_strfreev(list); }
};
using GStrv = std::unique_ptr<gchar*, GStrvFree>;

/// The GError out-parameter of a GLib call, freed with the slot.
class GErrorSlot {
public:
    GErrorSlot() = default;
    GErrorSlot(const GErrorSlot&) = delete;
    GErrorSlot& operator=(const GErrorSlot&) = delete;
    ~GErrorSlot() { g_clear_error(&error_); }
    /// For the call; clears what an earlier call left.
    GError** out() {
        g_clear_error(&error_);
        return &error_;
    }
    bool failed() const { return error_ != nullptr; }
    std::string message() const { return error_ != nullptr ? error_->message : "unknown error"; }

private:
    GError* error_ = nullptr;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    /// Gives the descriptor up to the caller, who closes it.
    int release() { return std::exchange(fd_, -1); }
    /// False when closing reported an error (for a written file: the data may be lost).
    bool close() {
        if (fd_ < 0) return true;
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0;
    }

private:
    int fd_;
};

/// A temporary file that is deleted unless it was put in place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!placed_) ::unlink(path_.c_str());
    }
    const std::filesystem::path& path() const { return path_; }
    /// It was renamed to its place: nothing to delete.
    void placed() { placed_ = true; }

private:
    std::filesystem::path path_;
    bool placed_ = false;
};

}  // namespace coastwheel::linux_platform
