/*
 * Converts the arguments to UTF-8, switches standard output to untranslated bytes where needed,
 * then runs the command.
 */
#include "publish/commands.h"
#include "publish/host_text.h"

#include <iostream>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = publish::utf8Arguments(argc, argv);
    if (publish::printsFileBytes(arguments)) publish::untranslatedStandardOutput();
    return publish::runPublish(arguments, std::cout, std::cerr);
}
