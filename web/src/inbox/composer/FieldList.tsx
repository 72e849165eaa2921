// The list that opens under the field for what is being typed: mentions after "@", quick replies
// after "/". Keys stay in the field; the list only shows where they point.

export interface FieldOption {
  key: string;
  label: string;
  hint?: string;
}

export function FieldList({ id, label, options, index, empty, onPick }: {
  id: string;
  label: string;
  options: readonly FieldOption[];
  index: number;
  empty: string;
  onPick(index: number): void;
}) {
  return (
    <div className="composer-list" id={id} role="listbox" aria-label={label}>
      {options.length === 0 ? <div className="composer-list-none">{empty}</div> : options.map((option, i) => (
        <div key={option.key} id={`${id}-${i}`} role="option" aria-selected={i === index} className="composer-list-item"
          onMouseDown={(event) => { event.preventDefault(); onPick(i); }}>
          <span className="composer-list-label">{option.label}</span>
          {option.hint && <span className="composer-list-hint">{option.hint}</span>}
        </div>
      ))}
    </div>
  );
}
