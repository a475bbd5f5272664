"""What records hold and what they cannot do: the text the exports carry with the records,
wherever a reader could take them for more than they are. Every description says the same of
velmora's own waves, as docs/method.md gives them."""

WAVES = "S waves only (SH and SV), with no P or surface waves"
VERTICAL = (
    "the vertical component is the SV part alone (half the mean of |SV sin i| over take-off angles i "
    "and azimuths), its spectrum capped at 15 Hz: too weak to predict vertical motion, and not a "
    "P-wave record"
)

# velmora's own records.
STOCHASTIC = (
    f"Synthetic acceleration from velmora's stochastic, ray-based method: {WAVES}; meaningful in the "
    "high-frequency band (above about 1 Hz), while longer periods carry no physics of their own; "
    f"{VERTICAL}."
)


def broadband(crossover_hz, order, low_frequency="low-frequency records"):
    """Records merged at `crossover_hz` with `low_frequency`, the label of the records below it."""
    return (
        f"Broadband synthetic acceleration: the {low_frequency} low-passed and velmora's records "
        f"high-passed at a crossover of {crossover_hz:g} Hz (zero-phase Butterworth filters of order "
        f"{order}, weights adding to one), summed. Below the crossover the motion is that of the "
        f"{low_frequency}, and its long periods, PSA included, are only as good as they are; above it, "
        f"velmora's stochastic, ray-based records: {WAVES}; {VERTICAL}. Near the crossover both "
        "contribute half; where they are uncorrelated the Fourier amplitude there dips to about 0.7 of "
        "the mean of theirs."
    )
