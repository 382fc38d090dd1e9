#include "report/ReportElement.h"
