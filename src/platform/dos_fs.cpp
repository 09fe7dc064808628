#include "platform/dos_fs.h"

#include <unistd.h>

namespace kestamor {

// Placeholder until the path resolver and file routines are built.
DosFs::DosFs(std::string startDir) : startDir_(std::move(startDir)), currentDir_(startDir_) {}

std::string DosFs::resolve(std::string_view path, int*) const { return std::string(path); }
int DosFs::copyFileKeepTime(std::string_view, std::string_view) const { return dos::kFileNotFound; }
int DosFs::deleteFile(std::string_view) const { return dos::kFileNotFound; }
void DosFs::setFileAttributes(std::string_view, int) const {}
char DosFs::currentDriveLetter() const { return 'C'; }
int DosFs::changeDirectory(std::string_view) { return dos::kPathNotFound; }
bool DosFs::directoryExists(std::string_view) const { return false; }
bool DosFs::fileExists(std::string_view) const { return false; }
int runTimeErrorFor(int) { return 75; }
int dosCodeFor(int) { return dos::kAccessDenied; }
bool shareLoaded() { return true; }
bool colourDisplay() { return true; }
std::int32_t parseInteger(std::string_view) { return 0; }

}  // namespace kestamor
