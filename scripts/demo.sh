#!/usr/bin/env bash
echo "The demo arrives with the driver's start-up." >&2
exit 1
