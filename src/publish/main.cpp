#include "publish/commands.h"
#include "publish/host_text.h"

#include <iostream>

int main(int argc, char** argv) {
    return publish::runPublish(publish::utf8Arguments(argc, argv), std::cout, std::cerr);
}
