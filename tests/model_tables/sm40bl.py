"""The SM40-BL control table (Feetech): the device documentation gives the STS3025-BL's."""
from model_tables import sts3025bl

TABLE = sts3025bl.TABLE
