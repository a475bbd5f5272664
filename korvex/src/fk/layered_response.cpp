/*
 * Solves the layered stack at one wavenumber and frequency for the motion-stress vector at the
 * receiver produced by unit jumps across a source sublayer's top. Bases of every sublayer feed two
 * recursions: reflections from the half-space upward and from the free surface downward.
 * receiver_motion then solves the jump condition at the source and carries the amplitudes layer by
 * layer to the receiver. The recursions depend on the layers only, so layered_response reuses them
 * for every wanted source.
 */
#include "layered_response.hpp"

#include <vector>

namespace korvex::fk {

namespace {

template <std::size_t K>
using Block = Matrix<K, K>;

template <std::size_t K>
Matrix<2 * K, K> down_columns(const Matrix<2 * K, 2 * K>& e) {
    return block<2 * K, K>(e, 0, 0);
}

template <std::size_t K>
Matrix<2 * K, K> up_columns(const Matrix<2 * K, 2 * K>& e) {
    return block<2 * K, K>(e, 0, K);
}

// Reflection seen from above the source (`below` at each layer's top: u_top = R d_top) and from
// below it (`above` at each layer's top: d_top = R u_top), with the transmissions that carry
// amplitudes across each interface.
template <std::size_t K>
struct Recursions {
    std::vector<Block<K>> below_top;   // per layer
    std::vector<Block<K>> down_trans;  // d_bottom(j) → d_top(j+1)
    std::vector<Block<K>> above_top;   // per layer
    std::vector<Block<K>> up_trans;    // u_top(j+1) → u_bottom(j)
};

// Runs from the half-space upward; the half-space's below_top stays zero since no wave comes up
// from beneath it. At each interface, continuity of y between the bottom of j and the top of j + 1
// gives the reflection at j's bottom and the transmission into j + 1, and the reflection is then
// carried to j's top.
template <std::size_t K>
void reflect_from_below(const std::vector<WaveBasis<K>>& b, Recursions<K>& r) {
    const std::size_t n = b.size();
    r.below_top.assign(n, Block<K>{});
    r.down_trans.assign(n, Block<K>{});
    // Counts j from n − 2 down to 0; a stack of one sublayer takes no step.
    for (std::size_t j = n - 1; j-- > 0;) {
        const auto lower =
            down_columns<K>(b[j + 1].e) + up_columns<K>(b[j + 1].e) * r.below_top[j + 1];
        const auto x = solve(beside(up_columns<K>(b[j].e), -(lower)), -(down_columns<K>(b[j].e)));
        const auto reflection = block<K, K>(x, 0, 0);
        r.down_trans[j] = block<K, K>(x, K, 0);
        r.below_top[j] = b[j].up * reflection * b[j].down;
    }
}

template <std::size_t K>
void reflect_from_above(const std::vector<WaveBasis<K>>& b, Recursions<K>& r) {
    const std::size_t source = b.size();
    r.above_top.assign(source, Block<K>{});
    r.up_trans.assign(source, Block<K>{});
    // The tractions vanish at the free surface.
    r.above_top[0] = solve(block<K, K>(b[0].e, K, 0), -block<K, K>(b[0].e, K, K));
    // For a unit up-going amplitude at the top of j + 1, continuity gives the up-going amplitude
    // at j's bottom (up_trans) and the down-going one at j + 1's top (the next above_top).
    for (std::size_t j = 0; j + 1 < source; ++j) {
        const auto at_bottom = b[j].down * r.above_top[j] * b[j].up;
        const auto upper = b[j].e * stacked(at_bottom, identity<K>());
        const auto x =
            solve(beside(upper, -(down_columns<K>(b[j + 1].e))), up_columns<K>(b[j + 1].e));
        r.up_trans[j] = block<K, K>(x, 0, 0);
        r.above_top[j + 1] = block<K, K>(x, K, 0);
    }
}

// The motion-stress vector at the receiver for each unit jump (columns).
template <std::size_t K, std::size_t S>
Matrix<2 * K, S> receiver_motion(const std::vector<WaveBasis<K>>& b, const Recursions<K>& r,
                                 std::size_t is, std::size_t ir, const Matrix<2 * K, S>& jumps) {
    const auto lower = b[is].e * stacked(identity<K>(), r.below_top[is]);
    const auto above_bottom = b[is - 1].down * r.above_top[is - 1] * b[is - 1].up;
    const auto upper = b[is - 1].e * stacked(above_bottom, identity<K>());
    const auto x = solve(beside(lower, -(upper)), jumps);
    // A receiver above the source is reached by carrying the up-going amplitude upward through
    // up_trans; one at or below it by carrying the down-going amplitude downward through `down`
    // and down_trans.
    if (ir < is) {
        Matrix<K, S> amplitude = block<K, S>(x, K, 0);
        for (std::size_t j = is - 1;; --j) {
            const auto at_top = b[j].up * amplitude;
            if (j == ir) return b[j].e * stacked(r.above_top[j] * at_top, at_top);
            amplitude = r.up_trans[j - 1] * at_top;
        }
    }
    Matrix<K, S> amplitude = block<K, S>(x, 0, 0);
    for (std::size_t j = is;; ++j) {
        if (j == ir) return b[j].e * stacked(amplitude, r.below_top[j] * amplitude);
        amplitude = r.down_trans[j] * (b[j].down * amplitude);
    }
}

std::vector<WaveBasis<2>> psv_bases(const Stack& stack, double k, cplx omega) {
    std::vector<WaveBasis<2>> psv(stack.layers.size());
    for (std::size_t j = 0; j < psv.size(); ++j) psv[j] = psv_basis(stack.layers[j], k, omega);
    return psv;
}

}  // namespace

// Only the first source; the unit jump is in T_z, a vertical point force, and only U_r and U_z are
// returned.
ForceResponse vertical_force_response(const Stack& stack, double k, cplx omega) {
    const auto psv = psv_bases(stack, k, omega);
    Recursions<2> psv_r;
    reflect_from_below(psv, psv_r);
    reflect_from_above(psv, psv_r);
    Matrix<4, 1> traction_jump;
    traction_jump(3, 0) = 1.0;
    const auto y =
        receiver_motion(psv, psv_r, stack.source_indices[0], stack.receiver_index, traction_jump);
    return {y(0, 0), y(1, 0)};
}

std::vector<UnitResponses> layered_response(const Stack& stack, double k, cplx omega,
                                            const std::vector<bool>& wanted) {
    const std::size_t n = stack.layers.size();
    std::vector<WaveBasis<2>> psv(n);
    std::vector<WaveBasis<1>> sh(n);
    for (std::size_t j = 0; j < n; ++j) {
        psv[j] = psv_basis(stack.layers[j], k, omega);
        sh[j] = sh_basis(stack.layers[j], k, omega);
    }
    Recursions<2> psv_r;
    Recursions<1> sh_r;
    reflect_from_below(psv, psv_r);
    reflect_from_above(psv, psv_r);
    reflect_from_below(sh, sh_r);
    reflect_from_above(sh, sh_r);
    // Unit jumps in U_r, U_z and T_r for P-SV (there is no T_z column) and in W and T_φ for SH,
    // one response column each.
    Matrix<4, 3> psv_jumps;
    for (std::size_t i = 0; i < 3; ++i) psv_jumps(i, i) = 1.0;
    const Matrix<2, 2> sh_jumps = identity<2>();
    std::vector<UnitResponses> out(stack.source_indices.size());
    for (std::size_t s = 0; s < out.size(); ++s) {
        // Unwanted sources keep a value-initialised entry and cost no solve.
        if (!wanted[s]) continue;
        const std::size_t is = stack.source_indices[s], ir = stack.receiver_index;
        const auto y = receiver_motion(psv, psv_r, is, ir, psv_jumps);
        const auto w = receiver_motion(sh, sh_r, is, ir, sh_jumps);
        for (std::size_t i = 0; i < 3; ++i) {
            out[s].radial[i] = y(0, i);
            out[s].vertical[i] = y(1, i);
        }
        out[s].transverse = {w(0, 0), w(0, 1)};
    }
    return out;
}

}  // namespace korvex::fk
