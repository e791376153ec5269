# The sources follow the repository's .clang-format, CI installs every package that a stage
# requires, and nothing but the library's list keeps the interfaces or their number.
set -euo pipefail
. "$(dirname "$0")/lib/require.sh"
require git:git clang-format:clang-format python3:python3
bash "$(dirname "$0")/lib/check-packages.sh"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "format: $(git ls-files '*.cpp' '*.h' | wc -l) files checked"
python3 tools/check-interface-list.py --self-test
python3 tools/check-interface-list.py
