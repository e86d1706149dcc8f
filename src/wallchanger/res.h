#pragma once
#include <string>

// Writes the program's own resource of the given type and name into a file, byte for byte.
void ExtractResourceToFile(const std::string& name, const std::string& type, const std::string& file);
