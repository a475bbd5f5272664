"""The errors and the warning of a broadband merge, for the readers, the orientation of the
low-frequency records and the merge alike."""


class LowFrequencyError(ValueError):
    """Low-frequency records that cannot be read, matched or placed on the records' time axis."""


class LowFrequencyWarning(UserWarning):
    """Low-frequency input that is usable but not all a merge would want."""


class BroadbandError(RuntimeError):
    """Broadband records that came out of the merge unfit to keep."""
