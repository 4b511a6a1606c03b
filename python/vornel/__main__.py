from vornel.cli import main

raise SystemExit(main())
