// Build tool: turns the front end's production folder into the C++ source of
// the embedded asset table (Brotli data, script hashes for the page policy).
#include <fstream>
#include <iostream>

#include "shell/asset_build.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vesko_asset_gen <front-end build folder> <output .cpp>\n";
    return 2;
  }
  try {
    auto assets = vesko::build_assets(argv[1]);
    std::string source = vesko::emit_asset_source(assets);
    // Leave an unchanged file alone so the program is not rebuilt for nothing.
    {
      std::ifstream old(argv[2], std::ios::binary);
      if (old) {
        std::string prev((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
        if (prev == source) return 0;
      }
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << source;
    if (!out.good()) {
      std::cerr << "cannot write " << argv[2] << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "asset table: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
