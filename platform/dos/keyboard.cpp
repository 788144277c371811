#include "keyboard.h"

namespace orv::dos {

bool Keyboard::push(uint16_t key)
{
    if (queue_.size() >= kQueueKeys)
        return false;
    queue_.push_back(key);
    return true;
}

bool Keyboard::peek(uint16_t& key)
{
    if (poll_)
        poll_();
    if (queue_.empty())
        return false;
    key = queue_.front();
    return true;
}

uint16_t Keyboard::read()
{
    while (queue_.empty()) {
        if (!wait_ || !wait_())
            return 0;
    }
    const uint16_t k = queue_.front();
    queue_.pop_front();
    return k;
}

}  // namespace orv::dos
