#include "platform/RunState.h"

namespace plat {

RunState& Run() {
    static RunState state;
    return state;
}

}  // namespace plat
