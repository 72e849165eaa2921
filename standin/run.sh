#!/usr/bin/env bash
# Starts the stand-in API server with its sample data for the local run: the development origin
# https://localhost:47443 (certificate from scripts/dev-ca.sh), and plain http on 127.0.0.1:47080
# serving the built page at "/" beside the API.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cd "$here"
[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
npx --no-install tsc -p .
[ -s "$root/.dev/localhost.pem" ] || "$root/scripts/dev-ca.sh"
exec node dist/src/main.js \
  --https-port 47443 --cert "$root/.dev/localhost.pem" --key "$root/.dev/localhost.key" \
  --http-port 47080 --web "$root/web/dist"
