#include "report/reportelement.h"
