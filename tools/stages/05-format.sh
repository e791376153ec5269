# The sources follow the repository's .clang-format, and CI installs every package that a stage
# requires.
set -euo pipefail
. "$(dirname "$0")/lib/require.sh"
require git:git clang-format:clang-format
bash "$(dirname "$0")/lib/check-packages.sh"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "format: $(git ls-files '*.cpp' '*.h' | wc -l) files checked"
