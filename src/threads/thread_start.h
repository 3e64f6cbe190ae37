#pragma once
// Every thread besides the main one starts with the signals of signals.h
// blocked, so that their handlers run on the main thread alone and never on
// two threads at once.
#include <thread>
#include <utility>

#include "platform/signals.h"

namespace kmx2 {

template <typename... Args>
std::thread StartThread(Args&&... args) {
  const signals::Held held;  // the new thread inherits the blocked set
  return std::thread(std::forward<Args>(args)...);
}

}  // namespace kmx2
