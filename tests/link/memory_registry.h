/*
 * Backs the registry interface with a tree of Key nodes that a test fills through At and Set
 * before a walk reads it. OpenKey hands out a node's address as its handle, and the enumerate and
 * query calls cast the handle back, so a handle is good only while its node exists. OpenKeys goes
 * up with each successful open and down with each close, which lets a test check that a walk
 * leaves it at zero.
 */
#pragma once
// A registry in memory for the port-list walk: keys in the order they were added, names compared
// without regard to case, text values, and keys that fail to open or to enumerate on demand.

#include <strings.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/registry_port_source.h"

namespace vq::test {

class MemoryRegistry : public RegistryApi {
 public:
  struct Key {
    // Held by pointer, so handles and references to a subkey stay valid when the vector grows.
    std::vector<std::pair<std::string, std::unique_ptr<Key>>> Subkeys;
    std::vector<std::pair<std::string, std::string>> Values;
    // Looked at only on the last key of an opened path; keys below one that fails can still be
    // opened.
    bool FailOpen = false;
    bool FailEnum = false;

    // The subkey at the backslash-separated path, made when missing.
    Key& At(const std::string& path) {
      Key* k = this;
      std::size_t start = 0;
      // With <= the last part is taken too: for "USB\1" the parts start at 0 and 4, and start then
      // becomes 6, past the size of 5.
      while (start <= path.size()) {
        const auto end = std::min(path.find('\\', start), path.size());
        const std::string part = path.substr(start, end - start);
        Key* next = k->Find(part);
        if (!next) {
          k->Subkeys.emplace_back(part, std::make_unique<Key>());
          next = k->Subkeys.back().second.get();
        }
        k = next;
        start = end + 1;
      }
      return *k;
    }
    // Appends without looking for the name, so after a second Set of one name QueryValue still
    // finds the first.
    Key& Set(const std::string& name, const std::string& data) {
      Values.emplace_back(name, data);
      return *this;
    }
    Key* Find(const std::string& name) {
      for (auto& [n, k] : Subkeys) {
        if (::strcasecmp(n.c_str(), name.c_str()) == 0) return k.get();
      }
      return nullptr;
    }
  };

  Key Root;
  Version Os{2, 5};
  int OpenKeys = 0;

  Version GetVersion() override { return Os; }

  RegResult OpenKey(RegKey parent, const std::string& path, RegKey& out) override {
    Key* k = parent == kLocalMachine ? &Root : reinterpret_cast<Key*>(parent);
    std::size_t start = 0;
    while (k && start <= path.size()) {
      const auto end = std::min(path.find('\\', start), path.size());
      k = k->Find(path.substr(start, end - start));
      start = end + 1;
    }
    if (!k) return RegResult::NotFound;
    if (k->FailOpen) return RegResult::Failed;
    ++OpenKeys;
    out = reinterpret_cast<RegKey>(k);
    return RegResult::Ok;
  }
  void CloseKey(RegKey) override { --OpenKeys; }

  RegResult EnumKey(RegKey key, std::uint32_t index, std::size_t capacity, std::string& name) override {
    Key* k = reinterpret_cast<Key*>(key);
    if (k->FailEnum) return RegResult::Failed;
    if (index >= k->Subkeys.size()) return RegResult::NoMoreItems;
    if (k->Subkeys[index].first.size() + 1 > capacity) return RegResult::MoreData;
    name = k->Subkeys[index].first;
    return RegResult::Ok;
  }
  RegResult EnumValue(RegKey key, std::uint32_t index, std::size_t nameCapacity, std::size_t dataCapacity,
                      std::string& name, std::string& data, std::size_t& needed) override {
    Key* k = reinterpret_cast<Key*>(key);
    if (k->FailEnum) return RegResult::Failed;
    if (index >= k->Values.size()) return RegResult::NoMoreItems;
    const auto& [n, d] = k->Values[index];
    // Set before the check and counting the ending null, so a caller told MoreData knows what to
    // ask for: 300 characters need 301.
    needed = d.size() + 1;
    if (n.size() + 1 > nameCapacity || needed > dataCapacity) return RegResult::MoreData;
    name = n;
    data = d;
    return RegResult::Ok;
  }
  RegResult QueryValue(RegKey key, const std::string& name, std::size_t capacity, std::string& data,
                       std::size_t& needed) override {
    for (const auto& [n, d] : reinterpret_cast<Key*>(key)->Values) {
      if (::strcasecmp(n.c_str(), name.c_str()) != 0) continue;
      needed = d.size() + 1;
      if (needed > capacity) return RegResult::MoreData;
      data = d;
      return RegResult::Ok;
    }
    return RegResult::NotFound;
  }
};

}  // namespace vq::test
