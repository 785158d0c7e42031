#include <iostream>

#include "cli/vqctl_app.h"

int main(int argc, char** argv) { return vq::RunVqctl(argc, argv, std::cout, std::cerr); }
