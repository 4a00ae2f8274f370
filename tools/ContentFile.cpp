/*
 * Runs the content writer commands: a builder fills a list of files in memory, and the list is
 * then written below the content folder. RunContentWriter and RunContentCommand differ in whether
 * the builder is given a source folder, and both end in FinishContentCommand. One error string
 * passes through building and writing, so whichever step fails supplies the printed message.
 */
#include "tools/ContentFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace zvtools
{

bool WriteContentFiles(const std::string& contentRoot, const std::vector<SContentFile>& files,
                       std::string& error)
{
    for (const SContentFile& f : files)
    {
        const std::filesystem::path path = std::filesystem::path(contentRoot) / f.Path;
        std::error_code ec;
        // The result is not looked at: if the folder is missing, the open below fails and the
        // stream check reports it.
        std::filesystem::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(f.Bytes.data()), std::streamsize(f.Bytes.size()));
        // A failed open also ends up here, since writing to a failed stream does nothing. Files
        // written earlier in the list stay on disk.
        if (!out)
        {
            error = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}

namespace
{

// Both command forms end the same way: write what was built, or say why not.
int FinishContentCommand(const char* command, bool built, const std::vector<SContentFile>& files,
                         const char* contentRoot, std::string& error)
{
    // The order matters: after a failed build nothing is written, and the builder's message is
    // kept.
    if (!built || !WriteContentFiles(contentRoot, files, error))
    {
        std::fprintf(stderr, "%s: %s\n", command, error.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int RunContentWriter(int argc, char** argv, ContentBuilder build)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <content folder>\n", argv[0]);
        return 2;
    }
    std::vector<SContentFile> files;
    std::string error;
    const bool built = build(files, error);
    return FinishContentCommand(argv[0], built, files, argv[1], error);
}

int RunContentCommand(int argc, char** argv, SourcedContentBuilder build)
{
    // argc counts the command itself, so 3 means both folders were given.
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <source folder> <content folder>\n", argv[0]);
        return 2;
    }
    std::vector<SContentFile> files;
    std::string error;
    const bool built = build(argv[1], files, error);
    return FinishContentCommand(argv[0], built, files, argv[2], error);
}

} // namespace zvtools
