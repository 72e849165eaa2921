declare const __VELMOR_API_ORIGIN__: string;
declare const __VELMOR_PANEL_ORIGIN__: string;
