"""The STS3025-BL control table (Feetech), as the device documentation gives it: the STS3215's
rows behind two single-byte firmware versions at addresses 0 and 1 (address 2 has no row).
"""
from model_tables import sts3215
from registers import row as _r

TABLE = (
    _r("firmware_main_version", 0, 1, "u8", "R"),
    _r("firmware_sub_version", 1, 1, "u8", "R"),
) + sts3215.TABLE
