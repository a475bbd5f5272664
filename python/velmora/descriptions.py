"""What records hold and what they cannot do: the text the exports carry with the records,
wherever a reader could take them for more than they are."""

# velmora's own records.
STOCHASTIC = (
    "Synthetic acceleration from velmora's stochastic, ray-based method: S waves (SH) only, with no "
    "P or surface waves; meaningful in the high-frequency band (above about 1 Hz), while longer periods "
    "carry no physics of their own; the vertical component is S-wave energy under a stochastic vertical "
    "radiation pattern, its spectrum capped at 15 Hz, not a P-wave record."
)


def broadband(crossover_hz, order, low_frequency="low-frequency records"):
    """Records merged at `crossover_hz` with `low_frequency`, the label of the records below it."""
    return (
        f"Broadband synthetic acceleration: the {low_frequency} low-passed and velmora's records "
        f"high-passed at a crossover of {crossover_hz:g} Hz (zero-phase Butterworth filters of order "
        f"{order}, weights adding to one), summed. Below the crossover the motion is that of the "
        f"{low_frequency}, and its long periods, PSA included, are only as good as they are; above it, "
        "velmora's stochastic, ray-based S waves (SH only, no P or surface waves; the vertical component "
        "is S-wave energy under a stochastic vertical radiation pattern, capped at 15 Hz). Near the "
        "crossover both contribute half; where they are uncorrelated the Fourier amplitude there dips "
        "to about 0.7 of the mean of theirs."
    )
