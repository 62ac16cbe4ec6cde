# Sourced by the benchmarks: add_bench_rules CLI HOME adds the 20 rules of the rule benchmarks
# (5 of them regular expressions) to the store in HOME, enabled and applying to all channels.
# They look at every field and act in every way but delete, so that the items stay comparable.
add_bench_rules() {
  local cli="$1" home="$2"
  local -a rules=(
    "Ads|--if title begins sponsored --then read --then label:red"
    "Promo|--if title contains promo --then read"
    "Deal|--if description contains discount --then label:blue"
    "Author|--if author is nobody --then star"
    "Link|--if link contains tracking.example --then hide"
    "Category|--if category is advertising --then read"
    "Channel|--if channel contains archive --then read"
    "Old|--if age older-than 3650 --then read"
    "NotNews|--if title not-contains e --if title not-contains a --then label:green"
    "Outage|--if title contains outage --then star --then notify"
    "Release|--if title ends released --then label:green"
    "Exact|--if title is nothing-is-called-this --then hide"
    "AnyOf|--any --if title contains webinar --if description contains unsubscribe --then read"
    "Spoiler|--match-case --if title contains SPOILER --then hide"
    "Podcast|--if category contains podcast --then label:blue"
    "Re1|--if title regex \\b(crypto|bitcoin|nft)\\b --then read"
    "Re2|--if description regex (?:free|cheap)\\s+(?:pills|watches) --then hide"
    "Re3|--if link regex ^https?://[^/]*\\.(?:xyz|top)/ --then hide"
    "Re4|--if title regex ^\\[ad\\] --then read"
    "Re5|--if description regex item\\s+9{3}\\b --then star"
  )
  local rule name words
  for rule in "${rules[@]}"; do
    name="${rule%%|*}"
    read -r -a words <<<"${rule#*|}"
    "$cli" --home "$home" rule add "$name" "${words[@]}" >/dev/null
  done
}
