#include <iostream>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/vqctl_app.h"

int main(int argc, char** argv) {
  vq::PrepareConsole();
  const std::vector<std::string> args = vq::ProgramArguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& arg : args) pointers.push_back(arg.c_str());
  pointers.push_back(nullptr);
  return vq::RunVqctl(static_cast<int>(args.size()), pointers.data(), std::cout, std::cerr);
}
