#pragma once
#include <string_view>

// What a name must not be for Windows to hold it as the file or folder it was listed as.
// The checks work on the bytes of ANSI text: every byte they look for lies below 0x40, so
// none of them can be the second byte of a double-byte character.
namespace core {

// The part as the system reads it: the dots and blanks that end it are dropped.
std::string_view withoutTrailingDotsAndBlanks(std::string_view part);

// Whether the part names the file `asciiName` in a folder of the system: ASCII letters
// match in any case, after the trailing dots and blanks are dropped ("Update. " is
// "update").
bool namesSameFile(std::string_view part, std::string_view asciiName);

// CON, PRN, AUX, NUL, COM0..COM9 or LPT0..LPT9 in any case, alone or with any extension
// ("nul.txt", "com1.tar.gz", "Con .txt"), after the trailing dots and blanks are dropped.
// The system opens the device for such a name in every folder, never a file.
bool isDeviceName(std::string_view part);

// One character, as its bytes, that a listed name must not hold: a control character, or
// one of < > " * ? that no Windows name can hold, or # and % that cut or change the
// download's URL.
bool isUnnamableCharacter(std::string_view character);

}  // namespace core
