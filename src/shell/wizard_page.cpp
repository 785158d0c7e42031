#include "shell/wizard_page.h"

namespace vq {

// Destroyed here so that the page's own OnDestroy still runs as a page.
CWizardPage::~CWizardPage() { Destroy(); }

}  // namespace vq
