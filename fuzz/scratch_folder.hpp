#pragma once
// A folder of the fuzz process's own for targets that read and write files: made once (in
// memory under /dev/shm when there is one, so the stores' fsyncs cost little), emptied before
// each input, removed when the process exits.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz/fuzz_input.hpp"

namespace coastwheel::fuzz {

class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code error;
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
        std::string pattern = (base / "coastwheel-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) violated("cannot make a scratch folder");
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    /// Removes everything in the folder, keeping the folder.
    void empty() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(path_, error)) std::filesystem::remove_all(entry.path(), error);
        if (error) violated("cannot empty the scratch folder");
    }

    /// Writes the bytes as the file (its folders made as needed).
    static void write(const std::filesystem::path& file, std::string_view bytes) {
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) violated("cannot write a scratch file");
    }

    /// The file's bytes; nullopt when it cannot be opened.
    static std::optional<std::string> read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path path_;
};

}  // namespace coastwheel::fuzz
