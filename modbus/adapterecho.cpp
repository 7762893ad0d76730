/*
 * Folds what each exchange shows into one state, which learn leaves alone once Echoes.
 */
#include "adapterecho.h"

namespace modbus {

void AdapterKnowledge::learn(const QByteArray& request, const QByteArray& received) {
    const auto seen = LearnAdapterEcho(request, received);
    if (!seen || state_ == AdapterEcho::Echoes) return;
    state_ = *seen;
}

}  // namespace modbus
